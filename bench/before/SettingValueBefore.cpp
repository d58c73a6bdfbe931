// A frozen copy of the test kit's FakeConfigServer as it was before it became
// the settings engine over a memory store, kept only as the benchmarks'
// reference "before": the same code, renamed into bench::before so that it
// links beside the library's. Never used outside bench/.
//
#include "before/SettingValueBefore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace bench {
namespace before {

using quenz::soltra::tavi::SettingType;

const char* settingTypeName(SettingType type) noexcept {
  switch (type) {
    case SettingType::Boolean: return "Boolean";
    case SettingType::Integer: return "integer";
    case SettingType::Real: return "real";
    case SettingType::Text: return "text";
    case SettingType::Choice: return "choice";
  }
  // No case has a default label, so a compiler that warns about unhandled enumerators can point
  // here when SettingType grows. A value that matches no case ends up at this return.
  return "unknown";
}

std::string settingTypeWithArticle(SettingType type) {
  // The article is chosen by type, not by first letter: of the five names, "integer" alone takes
  // "an". A new name that starts with a vowel needs its own test here.
  return std::string(type == SettingType::Integer ? "an " : "a ") + settingTypeName(type);
}

namespace {

// A text for a message: in quotes, bytes outside printable ASCII as \xHH, cut
// after `most` bytes.
std::string quoted(const std::string& text, std::size_t most) {
  std::string out = "\"";
  // The cut counts bytes of the input, not characters of the output. An escaped byte grows to four
  // characters, so 40 shown bytes can fill up to 160 characters between the quotes.
  const std::size_t shown = std::min(text.size(), most);
  for (std::size_t i = 0; i < shown; ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and give a negative index into
    // the hex digits below. The cast keeps it in 0 to 255.
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else {
      const char* const hex = "0123456789ABCDEF";
      out += "\\x";
      // The high half comes first: 0xC3 gives index 12, 'C', then index 3, '3', so the output
      // reads \xC3.
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  if (shown < text.size()) out += "...";
  return out + "\"";
}

// The shortest decimal form that reads back as `value`.
std::string shortest(double value) {
  // Tries one significant digit, then two, and stops at the first text that reads back the same.
  // For 1200.0 one digit gives 1e+03, which reads as 1000; two digits give 1.2e+03, which matches
  // and is returned.
  for (int digits = 1; digits <= std::numeric_limits<double>::max_digits10; ++digits) {
    std::ostringstream out;
    out.precision(digits);
    out << value;
    std::istringstream back(out.str());
    double read = 0.0;
    back >> read;
    // NaN compares unequal even to itself, and an infinity's text is not read back as a number by
    // the stream. Both leave on the first pass with the stream's own word for them.
    if (read == value || std::isnan(value) || std::isinf(value)) return out.str();
  }
  // Reached when no pass read back the same number. max_digits10 digits are enough to tell any two
  // doubles apart.
  std::ostringstream out;
  out.precision(std::numeric_limits<double>::max_digits10);
  out << value;
  return out.str();
}

}  // namespace

// --- SettingValue

SettingValue::SettingValue() noexcept
    : type_(SettingType::Boolean), boolean_(false), integer_(0), real_(0.0) {}

SettingValue SettingValue::ofBool(bool value) noexcept {
  SettingValue v;
  v.boolean_ = value;
  return v;
}

SettingValue SettingValue::ofInt(std::int64_t value) noexcept {
  SettingValue v;
  v.type_ = SettingType::Integer;
  v.integer_ = value;
  return v;
}

SettingValue SettingValue::ofReal(double value) noexcept {
  SettingValue v;
  v.type_ = SettingType::Real;
  v.real_ = value;
  return v;
}

// The parameter is taken by value, so a copy that fails for lack of memory throws in the caller's
// expression. Inside there is just a move, which is what lets this be noexcept.
SettingValue SettingValue::ofText(std::string value) noexcept {
  SettingValue v;
  v.type_ = SettingType::Text;
  v.text_ = std::move(value);
  return v;
}

// Shares text_ with ofText(), so text() serves both. The types still differ, so a choice "a" and a
// text "a" are not equal.
SettingValue SettingValue::ofChoice(std::string value) noexcept {
  SettingValue v;
  v.type_ = SettingType::Choice;
  v.text_ = std::move(value);
  return v;
}

// Relies on the default constructor having set all value fields to false, zero or empty. Changing
// the type is then enough.
SettingValue SettingValue::zeroOf(SettingType type) noexcept {
  SettingValue v;
  v.type_ = type;
  return v;
}

namespace {

// Being [[noreturn]], it lets the getters below fall straight through to their return. Reading an
// integer as a Boolean gives "an integer value read as a Boolean".
[[noreturn]] void wrongType(SettingType held, const char* asked) {
  throw std::logic_error(settingTypeWithArticle(held) + " value read as " + asked);
}

}  // namespace

bool SettingValue::boolean() const {
  if (type_ != SettingType::Boolean) wrongType(type_, "a Boolean");
  return boolean_;
}

std::int64_t SettingValue::integer() const {
  if (type_ != SettingType::Integer) wrongType(type_, "an integer");
  return integer_;
}

double SettingValue::real() const {
  if (type_ != SettingType::Real) wrongType(type_, "a real");
  return real_;
}

const std::string& SettingValue::text() const {
  if (type_ != SettingType::Text && type_ != SettingType::Choice) wrongType(type_, "a text");
  return text_;
}

bool SettingValue::operator==(const SettingValue& other) const noexcept {
  // Types are compared before values, so the integer 0, the real 0.0 and the Boolean false are
  // three different values.
  if (type_ != other.type_) return false;
  switch (type_) {
    case SettingType::Boolean: return boolean_ == other.boolean_;
    case SettingType::Integer: return integer_ == other.integer_;
    case SettingType::Real: return real_ == other.real_;
    case SettingType::Text:
    case SettingType::Choice: return text_ == other.text_;
  }
  return false;
}

std::string SettingValue::describe() const {
  switch (type_) {
    case SettingType::Boolean: return boolean_ ? "true" : "false";
    case SettingType::Integer: return std::to_string(integer_);
    case SettingType::Real: return shortest(real_);
    case SettingType::Text:
    case SettingType::Choice:
      // The length is that of the whole text, even when quoted() cuts it. A text of 50 bytes shows
      // 40, then dots, then "(50 bytes)".
      return quoted(text_, 40) + " (" + std::to_string(text_.size()) +
             (text_.size() == 1 ? " byte)" : " bytes)");
  }
  return "a value of no known type";
}

// Exchanges all five fields, whatever the types, and allocates nothing, so it can't fail halfway.
// A field added to the class must be added here too, or the two values would end up mixed.
void SettingValue::swap(SettingValue& other) noexcept {
  std::swap(type_, other.type_);
  std::swap(boolean_, other.boolean_);
  std::swap(integer_, other.integer_);
  std::swap(real_, other.real_);
  text_.swap(other.text_);
}

// --- SettingLimits

SettingLimits SettingLimits::ofBool() { return SettingLimits(); }

// Takes the bounds as they come, even reversed ones. inconsistency() is what reports them, so a
// caller that wants valid limits has to ask it.
SettingLimits SettingLimits::ofInt(std::int64_t minimum, std::int64_t maximum) {
  SettingLimits l;
  l.type = SettingType::Integer;
  l.intMinimum = minimum;
  l.intMaximum = maximum;
  return l;
}

SettingLimits SettingLimits::ofReal(double minimum, double maximum) {
  SettingLimits l;
  l.type = SettingType::Real;
  l.realMinimum = minimum;
  l.realMaximum = maximum;
  return l;
}

SettingLimits SettingLimits::ofText(std::size_t maxLength) {
  SettingLimits l;
  l.type = SettingType::Text;
  l.maxLength = maxLength;
  return l;
}

SettingLimits SettingLimits::ofChoice(std::vector<std::string> choices) {
  SettingLimits l;
  l.type = SettingType::Choice;
  l.choices = std::move(choices);
  return l;
}

std::string SettingLimits::inconsistency() const {
  switch (type) {
    case SettingType::Boolean:
    case SettingType::Text: return "";
    case SettingType::Integer:
      // Equal bounds are consistent: [5, 5] admits the one value 5.
      return intMinimum <= intMaximum ? "" : "the minimum lies above the maximum";
    case SettingType::Real:
      // Written so that a NaN bound fails too.
      return realMinimum <= realMaximum ? "" : "the minimum lies above the maximum, or a bound is NaN";
    case SettingType::Choice: return choices.empty() ? "a choice setting without choices" : "";
  }
  return "a setting of no known type";
}

std::string SettingLimits::refusal(const SettingValue& value) const {
  // This test has to come first. The getters used below throw std::logic_error for a value of
  // another type, whereas a refusal is returned as text, such as "an integer value for a text
  // setting".
  if (value.type() != type)
    return settingTypeWithArticle(value.type()) + " value for " + settingTypeWithArticle(type) +
           " setting";
  switch (type) {
    case SettingType::Boolean: return "";
    case SettingType::Integer:
      // Both bounds are themselves accepted. With limits 75 and 1200, the value 1200 passes and
      // 1201 gives "outside [75, 1200]".
      return value.integer() < intMinimum || value.integer() > intMaximum ? "outside " + describe()
                                                                          : "";
    case SettingType::Real:
      // Written so that NaN, which lies in no range, fails too.
      return value.real() >= realMinimum && value.real() <= realMaximum ? "" : "outside " + describe();
    case SettingType::Text:
      // Counts bytes, so a letter stored as two UTF-8 bytes uses up two of maxLength. A maxLength
      // of 0 accepts the empty text alone.
      return value.text().size() > maxLength ? "longer than " + describe() : "";
    case SettingType::Choice:
      return std::find(choices.begin(), choices.end(), value.text()) == choices.end()
                 ? "not " + describe()
                 : "";
  }
  return "a setting of no known type";
}

// The phrases are worded to follow refusal()'s openings "outside", "longer than" and "not", so a
// change of wording here changes those messages as well.
std::string SettingLimits::describe() const {
  switch (type) {
    case SettingType::Boolean: return "true or false";
    case SettingType::Integer:
      return "[" + std::to_string(intMinimum) + ", " + std::to_string(intMaximum) + "]";
    case SettingType::Real: return "[" + shortest(realMinimum) + ", " + shortest(realMaximum) + "]";
    case SettingType::Text: return "at most " + std::to_string(maxLength) + " bytes";
    case SettingType::Choice: {
      std::string out = "one of {";
      // The separator goes before each entry but the first. An empty list gives "one of {}".
      for (std::size_t i = 0; i < choices.size(); ++i)
        out += (i ? ", " : "") + quoted(choices[i], 40);
      return out + "}";
    }
  }
  return "no known limits";
}

}  // namespace before
}  // namespace bench
