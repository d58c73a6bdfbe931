// SettingsServer with its store, one thread: what save() gives the store and
// reload() takes from it, values that go to a file and come back exactly,
// what an older firmware stored that this catalogue no longer accepts, a
// damaged store and one that cannot be read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ServerFixtures.h"
#include "SettingsTables.h"
#include "connector/testkit/MockConfigClient.h"
#include "store/SettingsFileFormat.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::DropReason;
using quenz::soltra::tavi::DroppedSetting;
using quenz::soltra::tavi::dropReasonName;
using quenz::soltra::tavi::SettingsStoreDamaged;
using quenz::soltra::tavi::settingsfile::encodeSettings;
using quenz::soltra::tavi::testkit::MockConfigClient;
using ::testing::ElementsAre;
using ::testing::StrictMock;
using Keys = std::vector<std::string>;

// Reads in binary mode so the bytes arrive untranslated, as comparing with encodeSettings() and
// changing a single byte both need. A file that cannot be opened gives an empty string, not an
// error, so a missing file shows up in the caller's next check.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held, in binary mode. The stream is closed when the function returns,
// so a store that opens the path afterwards finds the complete contents.
void writeFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

// The stored value of every writable persistent setting of the catalogue,
// each other than its default.
StoredSettings storedNonDefaults() {
  // Other tests lean on two properties of this table: its keys are exactly those a save() writes,
  // and no value equals the default. For example power.sleepDelay is -5 here and 60 by default, so
  // a value that was not read cannot pass for one that was. A new writable persistent setting in
  // the catalogue needs a row here.
  return {{"network.hostName", text("office-7")},     {"panel.beep", boolean(false)},
          {"power.sleepDelay", integer(-5)},          {"print.margin.top", real(12.5)},
          {"scan.colorMode", choice("gray")},         {"scan.resolution.dpi", integer(600)}};
}

// Whether `server` holds each of `stored`, read through the typed getters.
void expectHolds(const SettingsServer& server, const StoredSettings& stored) {
  // The stored type picks the getter, so an entry must have the type its setting is defined with.
  // Settings missing from `stored` are not looked at; a caller that expects a default checks it
  // separately. A mismatch does not stop the loop, and the key in the message tells which entry
  // failed.
  for (const auto& entry : stored) {
    const std::string& key = entry.first;
    const StoredSetting& s = entry.second;
    switch (s.type) {
      case SettingType::Boolean: EXPECT_EQ(server.getBool(key), s.boolean) << key; break;
      case SettingType::Integer: EXPECT_EQ(server.getInt(key), s.integer) << key; break;
      case SettingType::Real: EXPECT_EQ(server.getReal(key), s.real) << key; break;
      case SettingType::Text: EXPECT_EQ(server.getText(key), s.text) << key; break;
      case SettingType::Choice: EXPECT_EQ(server.getChoice(key), s.text) << key; break;
    }
  }
}

// Whether setting `key` of `server` holds the catalogue's default.
void expectDefault(const SettingsServer& server, const std::string& key) {
  // A second server with the same catalogue, never written or reloaded, supplies the expected
  // value, so the defaults need not be repeated here. Its own idea of the setting's type picks the
  // getter. The key must be in the catalogue.
  SettingsServer defaults(std::make_shared<MemorySettingsStore>());
  defineCatalogue(defaults);
  switch (defaults.getSettingType(key)) {
    case SettingType::Boolean: EXPECT_EQ(server.getBool(key), defaults.getBool(key)) << key; break;
    case SettingType::Integer: EXPECT_EQ(server.getInt(key), defaults.getInt(key)) << key; break;
    case SettingType::Real: EXPECT_EQ(server.getReal(key), defaults.getReal(key)) << key; break;
    case SettingType::Text: EXPECT_EQ(server.getText(key), defaults.getText(key)) << key; break;
    case SettingType::Choice: EXPECT_EQ(server.getChoice(key), defaults.getChoice(key)) << key; break;
  }
}

TEST(SettingsServer, RefusesAnEmptyStore) {
  // The pointer is given its full type so that the constructor receives an empty
  // shared_ptr<ISettingsStore>. The refusal has to come from the constructor, before any save() or
  // reload() could use the store.
  EXPECT_THROW(SettingsServer(std::shared_ptr<ISettingsStore>()), std::invalid_argument);
}

// A Definition acts as a handle: what is set through a copy must show on the setting in the
// server, and assigning one handle to another redirects the handle without altering the setting it
// referred to before.
TEST(SettingsServer, DefinitionsChainAndACopyRefersToTheSameSetting) {
  auto store = std::make_shared<MemorySettingsStore>();
  SettingsServer server(store);
  SettingsServer::Definition dpi = server.defineInt("scan.resolution.dpi", 300, 75, 1200);
  SettingsServer::Definition copy = dpi;
  // The unit and description go in through the copy and persistent() through the original, so the
  // checks below pass only if both handles reach the same setting.
  copy.unit("dpi").description("Scan resolution");
  dpi.persistent();
  SettingsServer::Definition other = server.defineBool("panel.beep", true);
  other = copy;  // now refers to the resolution too
  // After the assignment this must mark the resolution read-only. Had the assignment copied one
  // definition over the other, panel.beep would be affected, which the getters below would show.
  other.readOnly();
  EXPECT_EQ(server.getUnit("scan.resolution.dpi"), "dpi");
  EXPECT_EQ(server.getDescription("scan.resolution.dpi"), "Scan resolution");
  EXPECT_TRUE(server.isPersistent("scan.resolution.dpi"));
  EXPECT_TRUE(server.isReadOnly("scan.resolution.dpi"));
  EXPECT_FALSE(server.isReadOnly("panel.beep"));
  EXPECT_EQ(server.getRevision(), 0U) << "defining is no change";
  // Both counts start at zero and only grow, so a sum of zero means that neither load() nor save()
  // was called.
  EXPECT_EQ(store->loadCount() + store->saveCount(), 0U) << "defining touched the store";
}

TEST(SettingsServer, SaveStoresTheCommittedValuesOfTheWritablePersistentSettingsOnly) {
  const std::shared_ptr<MemoryServer> server = memoryServer();
  server->setInt("scan.resolution.dpi", 600);
  server->setReal("scan.gamma", 2.2);  // not persistent
  server->setText("network.hostName", "office-7");
  // The save falls between beginChanges() and commitChanges() on purpose: the batch's panel.beep =
  // false is pending then, so the store must receive the committed true. The settings not written
  // here must be stored as well, with their defaults, such as 60 for power.sleepDelay.
  server->beginChanges();
  server->setBool("panel.beep", false);  // the batch's: not committed
  server->save();
  server->commitChanges();
  EXPECT_TRUE(sameSettings(server->store->contents(),
                           {{"network.hostName", text("office-7")},
                            {"panel.beep", boolean(true)},
                            {"power.sleepDelay", integer(60)},
                            {"print.margin.top", real(4.2)},
                            {"scan.colorMode", choice("color")},
                            {"scan.resolution.dpi", integer(600)}}))
      << "read-only (print.copies.limit among them), non-persistent or uncommitted values "
         "stored, or a setting missing";
  // The contents and this count are read after the commit, so they also show that commitChanges()
  // does not write to the store by itself.
  EXPECT_EQ(server->store->saveCount(), 1U);
}

TEST(SettingsServer, ReloadGivesWhatTheStoreHoldsAndItsDefaultToASettingItDoesNotHold) {
  const std::shared_ptr<MemoryServer> server = memoryServer();
  server->setText("network.hostName", "before-the-reload");
  server->setInt("scan.resolution.dpi", 1200);
  server->setReal("scan.gamma", 2.2);
  // Changes the store behind the server's back, leaving just two entries. The server still holds
  // its own written values until reload(), so the differences between the two decide which keys
  // are notified.
  server->store->setContents({{"panel.beep", boolean(false)}, {"scan.colorMode", choice("mono")}});
  // Taken after the three writes, so that the single step expected below belongs to the reload
  // alone, however many settings it changes.
  const std::uint64_t revision = server->getRevision();
  auto client = std::make_shared<StrictMock<MockConfigClient>>();
  server->registerConfigClient(client);
  // Four keys, in key order and in one call: panel.beep and scan.colorMode take the stored values,
  // while the host name and the resolution fall back from their written values. power.sleepDelay
  // and print.margin.top are absent from the store too, but already hold their defaults and so are
  // no change. The strict mock fails on any further call.
  EXPECT_CALL(*client, configurationChanged(ElementsAre("network.hostName", "panel.beep",
                                                        "scan.colorMode", "scan.resolution.dpi")));
  server->reload();
  server->unregisterConfigClient(client);
  EXPECT_FALSE(server->getBool("panel.beep"));
  EXPECT_EQ(server->getChoice("scan.colorMode"), "mono");
  EXPECT_EQ(server->getText("network.hostName"), "printer") << "not in the store: its default";
  EXPECT_EQ(server->getInt("scan.resolution.dpi"), 300) << "not in the store: its default";
  EXPECT_EQ(server->getReal("scan.gamma"), 2.2) << "not persistent: kept";
  EXPECT_EQ(server->getRevision(), revision + 1);
  EXPECT_TRUE(server->droppedAtLastReload().empty());
  EXPECT_EQ(server->storeDamageAtLastReload(), "");
}

// Compares representations because == cannot do it: -0.0 == 0.0 is true, so a lost sign would go
// unnoticed.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Extreme values of every type, saved by one server and reloaded by another
// over the same file: each comes back exactly, reals bit for bit.
TEST(SettingsServer, ValuesComeBackFromTheFileExactly) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
  const std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
  // The NUL is appended as a character because a string built from a literal ends at the first
  // NUL. The byte 0xff occurs in no valid UTF-8 text, so the file format must carry arbitrary
  // bytes. The whole is 50 bytes long, within the limit of 100 set below.
  const std::string awkward =
      std::string("quote \" backslash \\ line\nfeed tab\t nul") + '\0' + " byte \xff end";
  // Writer and reader share these definitions, so nothing can be dropped over a differing
  // catalogue. Except for c.awkward, whose default is empty, each default differs from the value
  // written later, and c.awkward gets a non-empty text; a value that failed to come back therefore
  // shows as its default. The bounds are the types' own extremes, which makes the values below sit
  // exactly on the limits.
  const auto define = [&](SettingsServer& s) {
    s.defineInt("a.min", 0, minInt, maxInt).persistent();
    s.defineInt("a.max", 0, minInt, maxInt).persistent();
    s.defineReal("b.minusZero", 1.0, -inf, inf).persistent();
    s.defineReal("b.subnormal", 1.0, -inf, inf).persistent();
    s.defineReal("b.tenth", 1.0, -inf, inf).persistent();
    s.defineReal("b.infinite", 1.0, -inf, inf).persistent();
    s.defineText("c.awkward", "", 100).persistent();
    s.defineText("c.empty", "not empty", 100).persistent();
    s.defineChoice("d.choice", "plain", {"plain", "caf\xC3\xA9 \"au lait\""}).persistent();
  };
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  {
    // The writer lives in a block of its own and is gone before the reader exists, so the file is
    // the only way for the values to reach the reader.
    SettingsServer writer(std::make_shared<FileSettingsStore>(path));
    define(writer);
    writer.setInt("a.min", minInt);
    writer.setInt("a.max", maxInt);
    writer.setReal("b.minusZero", -0.0);
    // The smallest positive double and, below, 0.1, which has no exact binary form, would both
    // change if the file kept too few digits.
    writer.setReal("b.subnormal", std::numeric_limits<double>::denorm_min());
    writer.setReal("b.tenth", 0.1);
    writer.setReal("b.infinite", -inf);
    writer.setText("c.awkward", awkward);
    writer.setText("c.empty", "");
    writer.setChoice("d.choice", "caf\xC3\xA9 \"au lait\"");
    writer.save();
  }
  SettingsServer reader(std::make_shared<FileSettingsStore>(path));
  define(reader);
  reader.reload();
  EXPECT_EQ(reader.getInt("a.min"), minInt);
  EXPECT_EQ(reader.getInt("a.max"), maxInt);
  EXPECT_TRUE(sameBits(reader.getReal("b.minusZero"), -0.0));
  EXPECT_TRUE(sameBits(reader.getReal("b.subnormal"), std::numeric_limits<double>::denorm_min()));
  EXPECT_TRUE(sameBits(reader.getReal("b.tenth"), 0.1));
  EXPECT_TRUE(sameBits(reader.getReal("b.infinite"), -inf));
  EXPECT_EQ(reader.getText("c.awkward"), awkward);
  EXPECT_EQ(reader.getText("c.empty"), "");
  EXPECT_EQ(reader.getChoice("d.choice"), "caf\xC3\xA9 \"au lait\"");
  // Values equal to a bound, such as minInt or -inf, count as in range; none may be dropped as
  // outside it.
  EXPECT_TRUE(reader.droppedAtLastReload().empty());
}

// --- What an older firmware stored

struct OlderCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and consist of
  // letters, digits and underscores.
  const char* name;
  const char* key;
  StoredSetting stored;
  DropReason reason;
  const char* detail;  // a part of the detail that names what was stored
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter;
// without it a failure would show the bytes of the struct.
void PrintTo(const OlderCase& c, std::ostream* os) { *os << c.name; }

class OlderFirmware : public ::testing::TestWithParam<OlderCase> {};

// The store holds a value for every writable persistent setting, and one
// entry that this catalogue no longer accepts: that one alone is left out,
// named with its reason, and its setting (if any) gets its default (or, not
// restored at all, keeps its value); every other stored value is read.
TEST_P(OlderFirmware, LeavesOutWhatTheCatalogueNoLongerAcceptsAndReadsEverythingElse) {
  const OlderCase& c = GetParam();
  const std::shared_ptr<MemoryServer> server = memoryServer();
  server->setReal("scan.gamma", 2.2);  // not persistent: a reload keeps it
  StoredSettings stored = storedNonDefaults();
  // Replaces a good value when the key is one of the six in the table, or else adds a seventh
  // entry. The size comparisons further down tell these two situations apart.
  stored[c.key] = c.stored;
  server->store->setContents(stored);
  server->reload();

  const std::vector<DroppedSetting> dropped = server->droppedAtLastReload();
  // An ASSERT, because the lines after it index the first element, which does not exist if nothing
  // was dropped.
  ASSERT_EQ(dropped.size(), 1U);
  EXPECT_EQ(dropped[0].key, c.key);
  EXPECT_EQ(dropped[0].reason, c.reason) << dropReasonName(dropped[0].reason);
  EXPECT_THAT(dropped[0].detail, ::testing::HasSubstr(c.detail));
  EXPECT_EQ(server->storeDamageAtLastReload(), "");

  // Erasing removes an entry only if the key is in the table. For scan.resolution.dpi five entries
  // remain to be read and the setting itself must be at its default; for scan.obsolete.brightness
  // all six remain and there is no default to check.
  StoredSettings rest = storedNonDefaults();
  rest.erase(c.key);
  expectHolds(*server, rest);
  if (rest.size() < storedNonDefaults().size()) expectDefault(*server, c.key);
  // Matters most in the NoLongerPersistent row, where the store holds 1.8 for this key: the
  // refused value must not replace 2.2.
  EXPECT_EQ(server->getReal("scan.gamma"), 2.2);

  // The next save writes the catalogue's settings: what was left out is gone.
  server->save();
  const StoredSettings saved = server->store->contents();
  // Six entries in either situation: a setting whose stored value was refused is saved again with
  // its default, and a key that save() does not write disappears.
  EXPECT_EQ(saved.size(), storedNonDefaults().size());
  if (rest.size() == storedNonDefaults().size()) {
    EXPECT_EQ(saved.count(c.key), 0U);
  }
}

// NaN compares false with both bounds, so a check written as "below the minimum or above the
// maximum" would let it through. The NaN row below requires it to be refused as out of range.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Some rows sit right at the edge of a rule: 64 bytes against a limit of 63, and "gray", which is
// a valid choice but is stored here as text and so fails on its type. An integer 1 is likewise not
// converted to true. The closing lambda names the tests after the rows instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    EachKindOfDrop, OlderFirmware,
    ::testing::Values(
        OlderCase{"UnknownKey", "scan.obsolete.brightness", integer(5), DropReason::UnknownKey,
                  "5: the catalogue has no such setting"},
        OlderCase{"IntegerForABoolean", "panel.beep", integer(1), DropReason::OtherType,
                  "an integer value for a Boolean setting"},
        OlderCase{"TextForAChoice", "scan.colorMode", text("gray"), DropReason::OtherType,
                  "a text value for a choice setting"},
        OlderCase{"IntegerOutOfRange", "scan.resolution.dpi", integer(2400),
                  DropReason::OutOfRange, "2400"},
        OlderCase{"RealOutOfRange", "print.margin.top", real(30.0), DropReason::OutOfRange,
                  "outside [0, 25]"},
        OlderCase{"NaN", "print.margin.top", real(nan), DropReason::OutOfRange, "nan"},
        OlderCase{"TextTooLong", "network.hostName", text(std::string(64, 'h')),
                  DropReason::TooLong, "longer than at most 63 bytes"},
        OlderCase{"NoLongerAChoice", "scan.colorMode", choice("sepia"), DropReason::NotAChoice,
                  "\"sepia\""},
        OlderCase{"NowReadOnly", "print.copies.limit", integer(5), DropReason::NotStored,
                  "read-only"},
        OlderCase{"NoLongerPersistent", "scan.gamma", real(1.8), DropReason::NotStored,
                  "not persistent"}),
    [](const ::testing::TestParamInfo<OlderCase>& row) { return std::string(row.param.name); });

// The same rule through a real file, with two refusals at once: of the seven entries written, five
// are read, one names an unknown key and one is out of range.
TEST(OlderFirmwareFile, ItsFileLoadsWithWhatFitsAndTheNextSaveRewritesIt) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  StoredSettings older = storedNonDefaults();
  older["scan.obsolete.brightness"] = integer(5);
  older["scan.resolution.dpi"] = integer(2400);
  // Encoded directly, because a server with today's catalogue could not be made to save these two
  // entries.
  writeFile(path, encodeSettings(older));
  SettingsServer server(std::make_shared<FileSettingsStore>(path));
  defineCatalogue(server);
  server.reload();
  const std::vector<DroppedSetting> dropped = server.droppedAtLastReload();
  ASSERT_EQ(dropped.size(), 2U);
  // The drops are expected in key order, "scan.obsolete" before "scan.resolution", so the indexes
  // are fixed.
  EXPECT_EQ(dropped[0].key, "scan.obsolete.brightness");
  EXPECT_EQ(dropped[0].reason, DropReason::UnknownKey);
  EXPECT_EQ(dropped[1].key, "scan.resolution.dpi");
  EXPECT_EQ(dropped[1].reason, DropReason::OutOfRange);
  StoredSettings rest = storedNonDefaults();
  rest.erase("scan.resolution.dpi");
  expectHolds(server, rest);
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 300);

  server.save();
  StoredSettings expected = storedNonDefaults();
  expected["scan.resolution.dpi"] = integer(300);
  // Compares the whole file byte for byte, which requires that equal settings encode identically.
  // The resolution is now stored as 300, its default, and the obsolete key is gone, so the reload
  // that follows has nothing left to drop.
  EXPECT_EQ(readFile(path), encodeSettings(expected));
  server.reload();
  EXPECT_TRUE(server.droppedAtLastReload().empty()) << "the list is the last reload's only";
}

TEST(DropReason, EachHasAName) {
  // The list is kept by hand, in the same order as the names expected below; a new reason has to
  // be added to both.
  const DropReason all[] = {DropReason::UnknownKey, DropReason::OtherType, DropReason::OutOfRange,
                            DropReason::TooLong,    DropReason::NotAChoice, DropReason::NotStored};
  std::vector<std::string> names;
  for (DropReason r : all) names.push_back(dropReasonName(r));
  EXPECT_EQ(names, (std::vector<std::string>{"unknown key", "other type", "out of range",
                                             "too long", "not a choice", "not stored"}));
  // A value outside the enumerators must still give a printable string, since callers pass the
  // result straight into messages.
  EXPECT_STREQ(dropReasonName(static_cast<DropReason>(99)), "unknown");
}

// --- A damaged store, and one that cannot be read

// A damaged store reads as an empty one: every writable persistent setting
// gets its default, the clients hear of the keys that changed, and the
// damage is reported; the next save replaces the store, and the reload after
// it reads that save whole.
void expectDamageReadAsEmpty(SettingsServer& server, const std::string& damageMentions,
                             const std::function<StoredSettings()>& storeHolds) {
  // The caller must bring the server to the non-default values and arrange for the next load to
  // find damage before calling this. A setting already at its default would be missing from the
  // six keys expected below.
  server.setReal("scan.gamma", 2.2);
  auto client = std::make_shared<StrictMock<MockConfigClient>>();
  server.registerConfigClient(client);
  EXPECT_CALL(*client, configurationChanged(ElementsAre("network.hostName", "panel.beep",
                                                        "power.sleepDelay", "print.margin.top",
                                                        "scan.colorMode", "scan.resolution.dpi")));
  EXPECT_NO_THROW(server.reload());
  // Must come before the writes further down: they notify too, and the strict mock would fail on
  // those calls.
  server.unregisterConfigClient(client);
  EXPECT_THAT(server.storeDamageAtLastReload(), ::testing::HasSubstr(damageMentions));
  // Damage and drops are separate reports: nothing of a damaged store is read, so no single entry
  // can be refused.
  EXPECT_TRUE(server.droppedAtLastReload().empty());
  for (const auto& entry : storedNonDefaults()) expectDefault(server, entry.first);
  EXPECT_EQ(server.getReal("scan.gamma"), 2.2) << "not persistent: kept";

  server.setInt("scan.resolution.dpi", 150);
  server.save();
  // Asks the store directly through the callback, so a value the server merely remembers cannot
  // satisfy the check.
  EXPECT_EQ(storeHolds().at("scan.resolution.dpi").integer, 150) << "the save did not replace it";
  // Three different numbers keep the outcomes apart: 150 was saved, 600 is in the server but
  // unsaved, and 300 is the default. Only a reload that really reads the save gives 150.
  server.setInt("scan.resolution.dpi", 600);
  server.reload();
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 150);
  EXPECT_EQ(server.storeDamageAtLastReload(), "") << "the report is the last reload's only";
}

TEST(DamagedStore, ADamagedMemoryStoreReadsAsEmptyAndIsReported) {
  const std::shared_ptr<MemoryServer> server = memoryServer();
  server->store->setContents(storedNonDefaults());
  // Moves the server off its defaults with a good load first. The damage is armed after it, so
  // that it strikes the reload inside the helper.
  server->reload();
  server->store->damageNextLoad("the memory store is damaged");
  expectDamageReadAsEmpty(*server, "the memory store is damaged",
                          [&] { return server->store->contents(); });
}

TEST(DamagedStore, ADamagedFileReadsAsEmptyIsReportedAndTheNextSaveReplacesIt) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  writeFile(path, encodeSettings(storedNonDefaults()));
  SettingsServer server(std::make_shared<FileSettingsStore>(path));
  defineCatalogue(server);
  server.reload();
  expectHolds(server, storedNonDefaults());
  // One byte of a value changed: the checksum no longer matches.
  std::string text = readFile(path);
  const std::size_t at = text.find("office-7");
  // Stops the test if the value is not in the file as plain text; indexing with npos would be out
  // of range.
  ASSERT_NE(at, std::string::npos);
  // "office-7" becomes "Office-7": the length stays the same and the text remains well formed, so
  // the checksum is what has to notice.
  text[at] = 'O';
  writeFile(path, text);
  expectDamageReadAsEmpty(server, path + ": damaged settings file: checksum mismatch",
                          [&] { return FileSettingsStore(path).load(); });
}

TEST(UnreadableStore, AStoreThatCannotBeReadMakesReloadThrowAndChangesNothing) {
  const std::shared_ptr<MemoryServer> server = memoryServer();
  StoredSettings older = storedNonDefaults();
  older["scan.obsolete.brightness"] = integer(5);
  server->store->setContents(older);
  // Leaves the server with panel.beep false, a resolution of 600 and one drop on record. The lines
  // after it set different values, so that anything the failing reload overwrote or cleared would
  // show.
  server->reload();  // one drop to keep
  server->setInt("scan.resolution.dpi", 1200);
  // The batch stays open across the failing reload, with one pending write in it, to show that the
  // failure neither discards the write nor ends the batch.
  server->beginChanges();
  server->setBool("panel.beep", true);
  const std::uint64_t revision = server->getRevision();
  server->store->failNextLoad("the store cannot be read (test)");
  auto client = std::make_shared<StrictMock<MockConfigClient>>();  // any call fails
  server->registerConfigClient(client);
  // Handlers are tried in order, so the one for SettingsStoreDamaged has to precede the more
  // general runtime_error. An exception of another type leaves the test and fails it.
  try {
    server->reload();
    ADD_FAILURE() << "reload() returned";
  } catch (const SettingsStoreDamaged&) {
    ADD_FAILURE() << "an unreadable store is not a damaged one";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the store cannot be read (test)");
  }
  // The client goes before the commit at the end, which changes panel.beep and would otherwise
  // call the strict mock.
  server->unregisterConfigClient(client);
  EXPECT_EQ(server->getInt("scan.resolution.dpi"), 1200);
  // Read on the thread that opened the batch, which sees its own pending write; the committed
  // value is still the false that was loaded.
  EXPECT_TRUE(server->getBool("panel.beep")) << "the batch's write is gone";
  EXPECT_EQ(server->getRevision(), revision);
  ASSERT_EQ(server->droppedAtLastReload().size(), 1U) << "the last reload's list changed";
  EXPECT_NO_THROW(server->commitChanges()) << "the batch ended";
}

TEST(UnreadableStore, AFolderInThePlaceOfTheFileMakesReloadThrow) {
  TempFolder folder;
  const std::string path = folder.file("settings.conf");
  // A folder at the path gives a read failure that does not depend on permissions, so the test
  // also holds for a user whom permissions do not stop.
  std::filesystem::create_directory(path);
  SettingsServer server(std::make_shared<FileSettingsStore>(path));
  defineCatalogue(server);
  server.setInt("scan.resolution.dpi", 1200);
  EXPECT_THROW(server.reload(), std::runtime_error);
  EXPECT_EQ(server.getInt("scan.resolution.dpi"), 1200);
  // The failure is reported by the exception alone; damage is kept for a store that was read but
  // whose contents do not hold together.
  EXPECT_EQ(server.storeDamageAtLastReload(), "");
}

TEST(FailingStore, AFailedSaveThrowsTheStoresErrorAndChangesNoValue) {
  const std::shared_ptr<MemoryServer> server = memoryServer();
  // Puts 600 into the store and then 1200 into the server alone, so the checks at the end can tell
  // the two apart after the failed save: the server keeps 1200 at the same revision, and the store
  // keeps the 600 of the save before.
  server->setInt("scan.resolution.dpi", 600);
  server->save();
  server->setInt("scan.resolution.dpi", 1200);
  const std::uint64_t revision = server->getRevision();
  server->store->failNextSave("No space left on device (test)");
  try {
    server->save();
    ADD_FAILURE() << "save() returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No space left on device (test)");
  }
  EXPECT_EQ(server->getInt("scan.resolution.dpi"), 1200);
  EXPECT_EQ(server->getRevision(), revision);
  EXPECT_EQ(server->store->contents().at("scan.resolution.dpi").integer, 600);
}

}  // namespace
}  // namespace settings_test
