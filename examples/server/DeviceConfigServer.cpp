/*
 * Builds a settings server over a file in two steps: the catalogue gives each key its type,
 * default and limits, then a reload puts the stored values over those defaults.
 */
#include "DeviceConfigServer.h"

namespace tavi = quenz::soltra::tavi;

void defineDeviceSettings(tavi::SettingsServer& server) {
  // Default first, then the lowest and highest value: 300 dpi, within 75 to 1200.
  server.defineInt("scan.resolution.dpi", 300, 75, 1200)
      .description("Resolution of a scan")
      .unit("dpi")
      .persistent();
  server.defineChoice("scan.colorMode", "color", {"color", "gray", "mono"})
      .description("Colour mode of a scan")
      .persistent();
  server.defineReal("print.margin.top", 4.2, 0.0, 25.0)
      .description("Top margin of a printed page")
      .unit("mm")
      .persistent();
  server.defineBool("panel.beep", true).description("Beep on key press").persistent();
  server.defineText("network.hostName", "printer", 63)
      .description("The device's name on the network")
      .persistent();
  server.defineInt("power.sleepDelay", 60, 10, 3600)
      .description("Idle time before the device sleeps")
      .unit("s")
      .persistent();
  // Not persistent: set to true and saved, it is false again after a restart.
  server.defineBool("panel.led.blink", false).description("Whether the panel's LED blinks");
  server.defineText("device.serial", "SN-0001", 16).description("Serial number").readOnly();
}

std::shared_ptr<tavi::SettingsServer> makeDeviceConfigServer(const std::string& path) {
  auto server = std::make_shared<tavi::SettingsServer>(std::make_shared<tavi::FileSettingsStore>(path));
  defineDeviceSettings(*server);
  // Must follow the definitions, since the stored entries are checked against them;
  // droppedAtLastReload() lists those left out.
  server->reload();
  return server;
}
