// BenchConfigServer: a concrete configuration server for the benchmarks. It
// implements the setting operations trivially and exposes notifyObservers()
// as notify(), or as notifyChanged() the way a real server calls it.
#ifndef CONNECTOR_BENCH_BENCHCONFIGSERVER_H
#define CONNECTOR_BENCH_BENCHCONFIGSERVER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connector/AConfigServer.h"

namespace bench {

class BenchConfigServer : public quenz::soltra::tavi::AConfigServer {
 public:
  using Callback = boost::function<void(std::shared_ptr<quenz::soltra::tavi::IConfigClient>)>;

  BenchConfigServer() = default;

  void notify(Callback callback) { notifyObservers(std::move(callback)); }
  // What a server does when settings change: hand each client the names of
  // the changed settings, the callback built in place.
  void notifyChanged(const std::vector<std::string>& changedKeys) {
    notifyObservers([&changedKeys](std::shared_ptr<quenz::soltra::tavi::IConfigClient> client) {
      client->configurationChanged(changedKeys);
    });
  }

  bool hasSetting(const std::string&) const override { return false; }
  std::vector<std::string> listSettings() const override { return {}; }
  std::vector<std::string> listSettingsUnder(const std::string&) const override { return {}; }
  quenz::soltra::tavi::SettingType getSettingType(const std::string&) const override {
    return quenz::soltra::tavi::SettingType::Boolean;
  }
  std::string getDescription(const std::string&) const override { return {}; }
  std::string getUnit(const std::string&) const override { return {}; }
  bool isReadOnly(const std::string&) const override { return false; }
  bool isPersistent(const std::string&) const override { return false; }
  bool getBool(const std::string&) const override { return false; }
  void setBool(const std::string&, bool) override {}
  bool getDefaultBool(const std::string&) const override { return false; }
  std::int64_t getInt(const std::string&) const override { return 0; }
  void setInt(const std::string&, std::int64_t) override {}
  std::int64_t getDefaultInt(const std::string&) const override { return 0; }
  std::int64_t getIntMinimum(const std::string&) const override { return 0; }
  std::int64_t getIntMaximum(const std::string&) const override { return 0; }
  double getReal(const std::string&) const override { return 0.0; }
  void setReal(const std::string&, double) override {}
  double getDefaultReal(const std::string&) const override { return 0.0; }
  double getRealMinimum(const std::string&) const override { return 0.0; }
  double getRealMaximum(const std::string&) const override { return 0.0; }
  std::string getText(const std::string&) const override { return {}; }
  void setText(const std::string&, const std::string&) override {}
  std::string getDefaultText(const std::string&) const override { return {}; }
  std::size_t getTextMaxLength(const std::string&) const override { return 0; }
  std::string getChoice(const std::string&) const override { return {}; }
  void setChoice(const std::string&, const std::string&) override {}
  std::string getDefaultChoice(const std::string&) const override { return {}; }
  std::vector<std::string> getChoices(const std::string&) const override { return {}; }
  void resetToDefault(const std::string&) override {}
  void resetAllToDefaults() override {}
  void beginChanges() override {}
  void commitChanges() override {}
  void discardChanges() override {}
  void save() override {}
  void reload() override {}
  std::uint64_t getRevision() const override { return 0; }
};

}  // namespace bench

#endif  // CONNECTOR_BENCH_BENCHCONFIGSERVER_H
