// A small component on the installed library: it stores a service and fetches
// it back, builds an ErrorInfo from an interface-library error, derives a
// configuration server from AConfigServer and has it notify a client. It
// prints what went wrong and exits with 1 if anything did not behave.
#include <connector/connector.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavi = quenz::soltra::tavi;
namespace vexa = quenz::iface::vexa;

namespace {

// Counts the checks that did not hold. main() turns any count above zero into exit status 1 at its
// end, so one run reports all of its failures, not just the first.
int failures = 0;

// Reports and counts a failed check but does not stop the program, so code after it must cope with
// the failed case itself. `what` words the behaviour that was expected, and is printed only when
// it did not happen.
void expect(bool condition, const char* what) {
  if (!condition) {
    std::cerr << "consumer: FAILED: " << what << "\n";
    ++failures;
  }
}

// Answers LowPower whatever mode is requested, so main() can recognise this object's answer when
// it calls through the interface.
class Power : public tavi::IPowerServer {
 public:
  tavi::PowerMode getPowerMode() const override { return tavi::PowerMode::LowPower; }
  void requestPowerMode(tavi::PowerMode) override {}
  void resetIdleTimer() override {}
};

// A server with one setting, "job.copies"; every other key is unknown.
class CopiesServer : public tavi::AConfigServer {
 public:
  // The key is checked before anything changes: an unknown key throws and leaves value, revision
  // and clients untouched. The value and the revision are updated before the clients are told, so
  // a client that reads the server from its callback sees the new state. Setting an equal value
  // also raises the revision and notifies.
  void setInt(const std::string& key, std::int64_t value) override {
    check(key);
    copies_ = value;
    ++revision_;
    const std::vector<std::string> changed(1, key);
    // The lambda borrows `changed` from this call's stack, so it must not be kept or run after
    // setInt() returns. main() relies on the same order when it checks the listener right after
    // setting a value.
    notifyObservers([&changed](std::shared_ptr<tavi::IConfigClient> client) {
      client->configurationChanged(changed);
    });
  }
  std::int64_t getInt(const std::string& key) const override {
    check(key);
    return copies_;
  }
  std::uint64_t getRevision() const override { return revision_; }

  // Answers false for an unknown key, where the other queries that take a key throw.
  bool hasSetting(const std::string& key) const override { return key == "job.copies"; }
  std::vector<std::string> listSettings() const override {
    return std::vector<std::string>(1, "job.copies");
  }
  // Compares only the first prefix.size() characters of the name: "job." and "" both match,
  // "scan." does not. A prefix longer than the name, such as "job.copies.max", compares unequal
  // and gives an empty list.
  std::vector<std::string> listSettingsUnder(const std::string& prefix) const override {
    return std::string("job.copies").compare(0, prefix.size(), prefix) == 0
               ? listSettings()
               : std::vector<std::string>();
  }
  tavi::SettingType getSettingType(const std::string& k) const override {
    check(k);
    return tavi::SettingType::Integer;
  }
  std::string getDescription(const std::string& k) const override {
    check(k);
    return "Copies printed of each page";
  }
  std::string getUnit(const std::string& k) const override {
    check(k);
    return std::string();
  }
  // The comma runs check() first and then yields the value after it, so an unknown key throws
  // before an answer is given. The getters below that return a constant work the same way.
  bool isReadOnly(const std::string& k) const override { return check(k), false; }
  bool isPersistent(const std::string& k) const override { return check(k), true; }
  std::int64_t getDefaultInt(const std::string& k) const override { return check(k), 1; }
  std::int64_t getIntMinimum(const std::string& k) const override { return check(k), 1; }
  std::int64_t getIntMaximum(const std::string& k) const override { return check(k), 999; }
  // The accessors of the other types throw for every key, "job.copies" included, because the one
  // setting here is an integer.
  bool getBool(const std::string& k) const override { throw std::out_of_range(k); }
  void setBool(const std::string& k, bool) override { throw std::out_of_range(k); }
  bool getDefaultBool(const std::string& k) const override { throw std::out_of_range(k); }
  double getReal(const std::string& k) const override { throw std::out_of_range(k); }
  void setReal(const std::string& k, double) override { throw std::out_of_range(k); }
  double getDefaultReal(const std::string& k) const override { throw std::out_of_range(k); }
  double getRealMinimum(const std::string& k) const override { throw std::out_of_range(k); }
  double getRealMaximum(const std::string& k) const override { throw std::out_of_range(k); }
  std::string getText(const std::string& k) const override { throw std::out_of_range(k); }
  void setText(const std::string& k, const std::string&) override { throw std::out_of_range(k); }
  std::string getDefaultText(const std::string& k) const override { throw std::out_of_range(k); }
  std::size_t getTextMaxLength(const std::string& k) const override { throw std::out_of_range(k); }
  std::string getChoice(const std::string& k) const override { throw std::out_of_range(k); }
  void setChoice(const std::string& k, const std::string&) override { throw std::out_of_range(k); }
  std::string getDefaultChoice(const std::string& k) const override { throw std::out_of_range(k); }
  std::vector<std::string> getChoices(const std::string& k) const override {
    throw std::out_of_range(k);
  }
  // Goes through setInt(), so a reset checks the key, raises the revision and notifies like any
  // other change. The 1 must stay equal to what getDefaultInt() returns.
  void resetToDefault(const std::string& key) override { setInt(key, 1); }
  void resetAllToDefaults() override { setInt("job.copies", 1); }
  // Batches have no effect here: a setInt() between beginChanges() and commitChanges() is applied
  // and notified at once.
  void beginChanges() override {}
  void commitChanges() override {}
  void discardChanges() override {}
  void save() override {}
  void reload() override {}

 private:
  // The gate for keys; the exception's text is the rejected key itself.
  static void check(const std::string& key) {
    if (key != "job.copies") throw std::out_of_range(key);
  }

  std::int64_t copies_ = 1;
  std::uint64_t revision_ = 0;
};

// Counts the notifications and keeps the key list of the latest one, so main() can check both how
// often it was called and with what.
class Listener : public tavi::IConfigClient {
 public:
  void configurationChanged(const std::vector<std::string>& changedKeys) override {
    ++calls;
    keys = changedKeys;
  }
  int calls = 0;
  std::vector<std::string> keys;
};

}  // namespace

int main() {
  // The registry: a stored service comes back as the same object.
  const std::shared_ptr<tavi::IPowerServer> power = std::make_shared<Power>();
  tavi::Connector::setPowerServer(power);
  const std::shared_ptr<tavi::IPowerServer> fetched = tavi::Connector::getPowerServer();
  expect(fetched == power, "getPowerServer() returns the stored server");
  // expect() does not end the program, so the handle is tested first; an empty one fails the check
  // instead of being dereferenced.
  expect(fetched && fetched->getPowerMode() == tavi::PowerMode::LowPower,
         "the fetched server answers through its own table");
  // Only the registry's reference goes: `power` and `fetched` still hold the object until main()
  // ends.
  tavi::Connector::clearPowerServer();
  expect(!tavi::Connector::getPowerServer(), "clearPowerServer() empties the slot");
  expect(tavi::Connector::getTimer() != nullptr, "getTimer() finds the platform's time service");

  // The error record, converted through the library's table.
  const tavi::ErrorInfo info(vexa::Error(vexa::ERROR_TYPE_WARNING, "E42", "paper low", "doc/E42"));
  expect(info.type == WEV_ERR_WARNING, "a vexa warning converts to WEV_ERR_WARNING");
  expect(info.code == "E42" && info.message == "paper low" && info.mri == "doc/E42",
         "the record keeps the error's texts");

  // A configuration server of the consumer's own, notifying a client.
  const std::shared_ptr<CopiesServer> server = std::make_shared<CopiesServer>();
  // The registry and `server` now share one object, so a value set through the registry's handle
  // below can be read back through `server`.
  tavi::Connector::setConfigServer(server);
  const std::shared_ptr<Listener> listener = std::make_shared<Listener>();
  tavi::Connector::getConfigServer()->registerConfigClient(listener);
  tavi::Connector::getConfigServer()->setInt("job.copies", 3);
  expect(listener->calls == 1, "the registered client is notified once");
  expect(listener->keys == std::vector<std::string>(1, "job.copies"),
         "the client hears which key changed");
  expect(server->getInt("job.copies") == 3, "the derived server keeps its setting");
  tavi::Connector::getConfigServer()->unregisterConfigClient(listener);
  // A further change after the removal: the count staying at 1 shows that this one did not reach
  // the listener.
  server->setInt("job.copies", 4);
  expect(listener->calls == 1, "an unregistered client is not notified");
  tavi::Connector::clearConfigServer();

  // The LED vocabulary compiled into this program.
  expect(tavi::pelkLedStateNames.stateToName.at(tavi::PELK_LED_BLINK) == "PELK_LED_BLINK",
         "the LED-state names are there");

  if (failures != 0) return 1;
  std::cout << "consumer: the installed library behaves\n";
  return 0;
}
