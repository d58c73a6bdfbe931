// The configuration server of a device: its catalogue of settings and the
// file that keeps the persistent ones. Everything else (validation, batches,
// the revision, notifying the clients, a save that survives a power cut,
// what an older firmware left in the file) is the settings engine's.
#ifndef DEVICE_CONFIG_SERVER_H
#define DEVICE_CONFIG_SERVER_H

#include <connector/settings/SettingsServer.h>

#include <memory>
#include <string>

// A server of this device's catalogue whose persistent settings live in the
// file `path` (its folder must exist). It has read what the file holds.
std::shared_ptr<quenz::soltra::tavi::SettingsServer> makeDeviceConfigServer(const std::string& path);

// The catalogue alone, on a server of the caller's (its tests give it a
// scratch store).
void defineDeviceSettings(quenz::soltra::tavi::SettingsServer& server);

#endif  // DEVICE_CONFIG_SERVER_H
