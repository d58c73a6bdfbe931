// A device's configuration server at start-up: built from its catalogue and
// its file, stored in the registry for the other components, told what the
// file held that the catalogue no longer accepts. Run it twice on the same
// file: the second start reads what the first one saved.
//
//     device_config_server [SETTINGS_FILE]    (default: ./settings.conf)
#include <connector/connector.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "DeviceConfigServer.h"

namespace tavi = quenz::soltra::tavi;

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "settings.conf";
  try {
    const std::shared_ptr<tavi::SettingsServer> server = makeDeviceConfigServer(path);
    const std::string damage = server->storeDamageAtLastReload();
    if (!damage.empty()) std::cout << "the settings file was damaged, defaults used: " << damage << "\n";
    const std::vector<tavi::DroppedSetting> dropped = server->droppedAtLastReload();
    for (std::size_t i = 0; i < dropped.size(); ++i)
      std::cout << "left out of the file: " << dropped[i].key << " ("
                << tavi::dropReasonName(dropped[i].reason) << ": " << dropped[i].detail << ")\n";
    tavi::Connector::setConfigServer(server);

    // What a component does: read a setting, change it, have it kept.
    const std::shared_ptr<tavi::IConfigServer> config = tavi::Connector::getConfigServer();
    const std::int64_t starts = config->getInt("power.sleepDelay");
    std::cout << "power.sleepDelay is " << starts << " s\n";
    config->setInt("power.sleepDelay", starts < 3600 ? starts + 60 : 60);
    config->save();
    std::cout << "saved power.sleepDelay " << config->getInt("power.sleepDelay") << " s to " << path
              << " (revision " << config->getRevision() << ")\n";

    tavi::Connector::clearConfigServer();
  } catch (const std::exception& e) {
    std::cerr << "device_config_server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
