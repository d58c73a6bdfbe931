// ColorModeLamp: a small component of the controller, as a component team
// writes one. It shows the scanner's colour mode on one LED of the panel: on
// for colour, blinking for grey, off for black and white. It finds the
// configuration server and the Pelk HID in the registry, reads two settings,
// and follows every change of the mode.
#ifndef COLORMODELAMP_H
#define COLORMODELAMP_H

#include <connector/connector.h>

#include <memory>
#include <string>
#include <vector>

class ColorModeLamp : public quenz::soltra::tavi::IConfigClient,
                      public std::enable_shared_from_this<ColorModeLamp> {
 public:
  static const char* const modeKey;  // choice: "color", "gray", "mono"
  static const char* const ledKey;   // integer: the LED that shows the mode

  // Fetches both services from the registry, registers with the
  // configuration server and shows the current mode. Throws
  // std::runtime_error when either service is missing. The server holds the
  // lamp until stop().
  static std::shared_ptr<ColorModeLamp> start();
  // Unregisters from the server; the LED keeps its state.
  void stop();

  void configurationChanged(const std::vector<std::string>& changedKeys) override;

 private:
  ColorModeLamp(std::shared_ptr<quenz::soltra::tavi::IConfigServer> config,
                std::shared_ptr<quenz::soltra::tavi::IPelkHid> hid);
  void show();

  std::shared_ptr<quenz::soltra::tavi::IConfigServer> config_;
  std::shared_ptr<quenz::soltra::tavi::IPelkHid> hid_;
};

#endif  // COLORMODELAMP_H
