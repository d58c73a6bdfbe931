// The checks of the catalogue, the errors, the values and the defaults.
#include <stdexcept>
#include <string>
#include <vector>

#include "ConformanceChecks.h"
#include "ConformanceClients.h"

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

// Checks the catalogue against itself: the full key list is taken once, then each other catalogue
// call must agree with it. Comparing neighbours is enough for both order and uniqueness, since
// strict "less than" between each pair carries along the list and a repeated key would fail it.
// The pair loop starts at 1, so an empty or one-key list passes it.
void catalogueListsEachKeyOnceInAscendingOrder(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  p.trying("listSettings()");
  const Keys keys = s.listSettings();
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (!(keys[i - 1] < keys[i]))
      p.fail("listSettings() is not strictly ascending: \"" + keys[i - 1] + "\" comes before \"" +
             keys[i] + "\" in " + join(keys));
  p.trying("listSettingsUnder(\"\")");
  if (s.listSettingsUnder("") != keys)
    p.fail("listSettingsUnder(\"\") gave " + join(s.listSettingsUnder("")) +
           ", not every key: " + join(keys));
  const std::string none = unknownKey(s) + ".";
  p.trying("listSettingsUnder(\"" + none + "\"), a prefix no key begins with");
  if (!s.listSettingsUnder(none).empty())
    p.fail("it gave " + join(s.listSettingsUnder(none)));
  for (const std::string& key : keys) {
    p.atKey(key);
    p.trying("hasSetting(\"" + key + "\") of a listed key");
    if (!s.hasSetting(key)) p.fail("hasSetting() denies a listed key");
    p.trying("the catalogue's reads of a listed key");
    const SettingType type = s.getSettingType(key);
    // The cast makes a value outside the enumerators visible. The bounds are literals, so a type
    // numbered above 4 would be reported here until they are widened.
    if (static_cast<int>(type) < 0 || static_cast<int>(type) > 4)
      p.fail("getSettingType() gave " + std::to_string(static_cast<int>(type)) +
             ", which is no SettingType");
    // The results of these four reads are dropped: what counts is that they return for a listed
    // key. An exception leaves the check from here, with the step named above as the last one
    // tried.
    s.getDescription(key);
    s.getUnit(key);
    s.isReadOnly(key);
    s.isPersistent(key);
    // The key's first part ("scan." of "scan.resolution.dpi"), and the whole key.
    const std::size_t dot = key.find('.');
    // For "scan.resolution.dpi" the dot is at 4, so the prefixes are "scan." and the whole key.
    // Keeping the dot stops "scan." from matching a key such as "scanner.name". A key without a
    // dot is tried twice as itself.
    for (const std::string& prefix : {dot == std::string::npos ? key : key.substr(0, dot + 1), key}) {
      // Built by filtering the full list, which keeps its order, so the comparison below covers
      // the order of the result as well as its members. A key shorter than the prefix compares
      // unequal and is left out.
      Keys expected;
      for (const std::string& k : keys)
        if (k.compare(0, prefix.size(), prefix) == 0) expected.push_back(k);
      p.trying("listSettingsUnder(\"" + prefix + "\")");
      const Keys under = s.listSettingsUnder(prefix);
      if (under != expected)
        p.fail("it gave " + join(under) + ", not the listed keys under it in order: " +
               join(expected));
    }
  }
}

// Runs each operation that takes a key on one key the server does not hold, then looks once for
// side effects of the whole series: a key defined, a notification sent or the revision moved.
void unknownKeysAreOutOfRange(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  const std::string k = unknownKey(s);
  // Registered before the revision is read, so that a server that counts a registration as a
  // change does not fail the comparison at the end.
  Listener listener(c.handle);
  const std::uint64_t revision = s.getRevision();
  // These six apply to a setting of any type. Lambdas of one signature let them share a list, and
  // so a single loop, with the typed operations appended below.
  std::vector<TypedOperation> operations = {
      {"getSettingType", [](IConfigServer& x, const std::string& key) { x.getSettingType(key); }},
      {"getDescription", [](IConfigServer& x, const std::string& key) { x.getDescription(key); }},
      {"getUnit", [](IConfigServer& x, const std::string& key) { x.getUnit(key); }},
      {"isReadOnly", [](IConfigServer& x, const std::string& key) { x.isReadOnly(key); }},
      {"isPersistent", [](IConfigServer& x, const std::string& key) { x.isPersistent(key); }},
      {"resetToDefault", [](IConfigServer& x, const std::string& key) { x.resetToDefault(key); }},
  };
  for (SettingType type : allTypes())
    for (const TypedOperation& op : accessOf(type).operations) operations.push_back(op);
  for (const TypedOperation& op : operations) {
    const std::string what = std::string(op.name) + "(\"" + k + "\")";
    p.trying(what + ", of a key the server does not hold");
    requireThrows<std::out_of_range>(p, [&] { op.call(s, k); }, what, "std::out_of_range");
  }
  p.trying("hasSetting(\"" + k + "\") after those calls");
  if (s.hasSetting(k)) p.fail("a refused write defined the key");
  // The listener's record only grows here, so once the count is above zero the copy from calls()
  // has a front element to name.
  if (listener.count() != 0)
    p.fail("a refused call notified a registered client " + times(listener.count()) +
           ", first of " + join(listener.calls().front().keys));
  if (s.getRevision() != revision)
    p.fail("the refused calls moved the revision from " + std::to_string(revision) + " to " +
           std::to_string(s.getRevision()));
}

// Takes each setting, read-only ones included, through the operations of the types it does not
// have. The key exists, so the error wanted is std::invalid_argument, not the std::out_of_range of
// an unknown key.
void operationsOfAnotherTypeAreInvalidArguments(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  const std::vector<Setting> settings = catalogue(s);
  if (settings.empty()) p.skip("setting");
  // One listener spans all settings, so a failure at the end shows the keys of the first
  // notification rather than the operation that caused it.
  Listener listener(c.handle);
  for (const Setting& setting : settings) {
    p.at(setting);
    const SettingValue before = read(s, setting);
    for (SettingType other : allTypes()) {
      // The setting's own operations are left out because they may rightly succeed.
      if (other == setting.type) continue;
      for (const TypedOperation& op : accessOf(other).operations) {
        const std::string what = std::string(op.name) + "(\"" + setting.key + "\")";
        p.trying(what + ", an operation of " + settingTypeName(other) + " settings");
        requireThrows<std::invalid_argument>(p, [&] { op.call(s, setting.key); }, what,
                                             "std::invalid_argument");
      }
    }
    p.trying("reading the setting after those calls");
    // Read once after all foreign operations, through the setting's own type. A write that was
    // undone by a later one would not show here, but its notification would still be in the
    // listener's record.
    const SettingValue after = read(s, setting);
    if (after != before)
      p.fail("a write of another type changed the value from " + before.describe() + " to " +
             after.describe());
  }
  if (listener.count() != 0)
    p.fail("a refused write notified a registered client, first of " +
           join(listener.calls().front().keys));
}

void valuesAndDefaultsLieInTheirRanges(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  const std::vector<Setting> settings = catalogue(s);
  if (settings.empty()) p.skip("setting");
  for (const Setting& setting : settings) {
    p.at(setting);
    p.trying("the setting's limits, value and default");
    const SettingLimits limits = limitsOf(s, setting);
    // The limits are tested before the values, because a verdict from refusal() means little if
    // the limits contradict themselves. Both calls return an empty string when there is nothing to
    // object to.
    const std::string inconsistency = limits.inconsistency();
    if (!inconsistency.empty()) p.fail("its limits " + limits.describe() + ": " + inconsistency);
    const SettingValue value = read(s, setting), def = readDefault(s, setting);
    if (!limits.refusal(value).empty())
      p.fail("its value " + value.describe() + " is " + limits.refusal(value));
    if (!limits.refusal(def).empty())
      p.fail("its default " + def.describe() + " is " + limits.refusal(def));
  }
}

void valuesWithinTheLimitsAreAcceptedAndReadBack(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  const std::vector<Setting> settings = writable(s);
  if (settings.empty()) p.skip("writable setting");
  for (const Setting& setting : settings) {
    p.at(setting);
    std::vector<Trial> trials = boundaryValues(limitsOf(s, setting));
    SettingValue alt;
    // Put ahead of the boundary values because a boundary may equal the value already held, and
    // then a write that did nothing would still read back correctly. Where alternative() finds no
    // other value, only the boundaries are tried.
    if (alternative(s, setting, alt)) trials.insert(trials.begin(), Trial{alt, "another value"});
    for (const Trial& trial : trials) {
      p.trying(describeWrite(setting.key, trial.value) + ", " + trial.why);
      try {
        write(s, setting.key, trial.value);
      } catch (const std::exception& e) {
        p.fail("the write threw " + typeName(e) + " (\"" + e.what() +
               "\"), though the value lies within the limits");
      }
      // Read outside the try block, so an exception from the read is not reported as a refused
      // write.
      const SettingValue now = read(s, setting);
      if (now != trial.value) p.fail("the write returned, but the setting reads " + now.describe());
    }
  }
}

void invalidValuesAreRefusedAndChangeNothing(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  // Set only after a trial has run. Writable settings for which invalidValues() gives nothing
  // leave it false, and the check then ends as skipped instead of passing without having tested a
  // refusal.
  bool checked = false;
  for (const Setting& setting : writable(s)) {
    p.at(setting);
    for (const Trial& trial : invalidValues(limitsOf(s, setting))) {
      const std::string what = describeWrite(setting.key, trial.value);
      p.trying(what + ", " + trial.why);
      const SettingValue before = read(s, setting);
      // A new listener for each trial, so that a notification belongs to this write and not to an
      // earlier one.
      Listener listener(c.handle);
      requireThrows<std::invalid_argument>(p, [&] { write(s, setting.key, trial.value); }, what,
                                           "std::invalid_argument");
      const SettingValue after = read(s, setting);
      if (after != before)
        p.fail("the refused write changed the value from " + before.describe() + " to " +
               after.describe());
      if (listener.count() != 0) p.fail("the refused write notified a registered client");
      checked = true;
    }
  }
  if (!checked) p.skip("writable setting with a value to refuse");
}

void readOnlySettingsRefuseEveryWrite(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  bool checked = false;
  for (const Setting& setting : catalogue(s)) {
    if (!setting.readOnly) continue;
    p.at(setting);
    checked = true;
    const SettingValue before = read(s, setting);
    // The value already held is tried too: a server that returns early when nothing would change
    // must still refuse the write.
    std::vector<SettingValue> attempts = {before};
    SettingValue alt;
    if (alternative(s, setting, alt)) attempts.push_back(alt);
    Listener listener(c.handle);
    for (const SettingValue& attempt : attempts) {
      const std::string what = describeWrite(setting.key, attempt);
      p.trying(what + (attempt == before ? ", the value it holds" : ", another value"));
      requireThrows<std::invalid_argument>(p, [&] { write(s, setting.key, attempt); }, what,
                                           "std::invalid_argument");
      if (read(s, setting) != before)
        p.fail("the write changed the read-only setting to " + read(s, setting).describe());
    }
    // A reset is a write: refused, or (where the value is its default) a no-op.
    p.trying("resetToDefault(\"" + setting.key + "\") of the read-only setting");
    try {
      s.resetToDefault(setting.key);
    } catch (const std::invalid_argument&) {
    }
    if (read(s, setting) != before)
      p.fail("resetToDefault() changed the read-only setting to " + read(s, setting).describe());
    p.trying("resetAllToDefaults()");
    // Not wrapped in a try block, unlike the single reset: holding a read-only setting is no
    // reason for this call to throw.
    s.resetAllToDefaults();
    if (read(s, setting) != before)
      p.fail("resetAllToDefaults() changed the read-only setting to " +
             read(s, setting).describe());
    // Searched by key rather than by count, since resetting everything may rightly notify about
    // other settings.
    for (const Notification& call : listener.calls())
      if (contains(call.keys, setting.key))
        p.fail("a notification " + join(call.keys) + " names the read-only setting");
  }
  if (!checked) p.skip("read-only setting");
}

void resetToDefaultGivesTheDefault(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  bool checked = false;
  for (const Setting& setting : writable(s)) {
    const SettingValue def = readDefault(s, setting);
    SettingValue alt;
    // The value must differ from the default, not from the current value; otherwise a reset that
    // did nothing could pass. Settings that have no such value are passed over.
    if (!alternativeTo(limitsOf(s, setting), def, alt)) continue;
    p.at(setting);
    p.trying(describeWrite(setting.key, alt) + ", then resetToDefault(\"" + setting.key + "\")");
    write(s, setting.key, alt);
    s.resetToDefault(setting.key);
    const SettingValue now = read(s, setting);
    if (now != def)
      p.fail("the setting reads " + now.describe() + ", not its default " + def.describe());
    checked = true;
  }
  if (!checked) p.skip("writable setting with a value other than its default");
}

// Works in two passes around one reset. With three writable settings, one of which admits only its
// default, two are moved, the reset runs once and all three are compared.
void resetAllGivesEveryWritableSettingItsDefault(Context& c) {
  IConfigServer& s = c.server;
  Probe& p = c.probe;
  std::vector<std::string> moved;
  for (const Setting& setting : writable(s)) {
    SettingValue alt;
    if (!alternativeTo(limitsOf(s, setting), readDefault(s, setting), alt)) continue;
    write(s, setting.key, alt);
    // Kept as text so that a failure can show which values were in place before the reset.
    moved.push_back(setting.key + " := " + alt.describe());
  }
  if (moved.empty()) p.skip("writable setting with a value other than its default");
  p.trying("resetAllToDefaults() after " + join(moved));
  s.resetAllToDefaults();
  for (const Setting& setting : writable(s)) {
    p.at(setting);
    const SettingValue def = readDefault(s, setting), now = read(s, setting);
    if (now != def)
      p.fail("the setting reads " + now.describe() + ", not its default " + def.describe());
  }
}

}  // namespace

// The functions above have internal linkage, so this table is the only way to reach them from
// outside: a new check needs a row here. Each row holds, in order, the name, the rule in words, a
// number and the function.
std::vector<Check> catalogueAndValueChecks() {
  return {
      {"CatalogueListsEachKeyOnceInAscendingOrder",
       "every key the server holds is listed once, in ascending order, and each prefix lists the "
       "keys that begin with it",
       102, catalogueListsEachKeyOnceInAscendingOrder},
      {"UnknownKeysAreOutOfRange",
       "every operation on a key the server does not hold throws std::out_of_range and changes "
       "nothing",
       44, unknownKeysAreOutOfRange},
      {"OperationsOfAnotherTypeAreInvalidArguments",
       "an operation of another type than the setting's throws std::invalid_argument and changes "
       "nothing",
       45, operationsOfAnotherTypeAreInvalidArguments},
      {"ValuesAndDefaultsLieInTheirRanges",
       "every value and default lies within its setting's limits, and the limits admit a value",
       125, valuesAndDefaultsLieInTheirRanges},
      {"ValuesWithinTheLimitsAreAcceptedAndReadBack",
       "a write of a value within the limits (the limits themselves included) is accepted and "
       "read back",
       128, valuesWithinTheLimitsAreAcceptedAndReadBack},
      {"InvalidValuesAreRefusedAndChangeNothing",
       "a write of a value outside the limits throws std::invalid_argument, changes nothing and "
       "notifies nobody",
       46, invalidValuesAreRefusedAndChangeNothing},
      {"ReadOnlySettingsRefuseEveryWrite",
       "a write to a read-only setting throws std::invalid_argument; no reset changes it", 112,
       readOnlySettingsRefuseEveryWrite},
      {"ResetToDefaultGivesTheDefault", "resetToDefault() gives the setting its default", 170,
       resetToDefaultGivesTheDefault},
      {"ResetAllGivesEveryWritableSettingItsDefault",
       "resetAllToDefaults() gives every writable setting its default", 172,
       resetAllGivesEveryWritableSettingItsDefault},
  };
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
