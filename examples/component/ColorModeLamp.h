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

class ColorModeLamp {
 public:
  static const char* const modeKey;  // choice: "color", "gray", "mono"
  static const char* const ledKey;   // integer: the LED that shows the mode

  // Fetches both services from the registry, subscribes to the
  // configuration server and shows the current mode. Throws
  // std::runtime_error when either service is missing.
  static std::shared_ptr<ColorModeLamp> start();
  // Ends the subscription; the LED keeps its state. Once it returns the lamp
  // is not called again, not even by a notification already running on
  // another thread, so the lamp may be destroyed right after. Destroying the
  // lamp stops it too.
  void stop();

  ColorModeLamp(const ColorModeLamp&) = delete;
  ColorModeLamp& operator=(const ColorModeLamp&) = delete;

 private:
  ColorModeLamp(std::shared_ptr<quenz::soltra::tavi::IConfigServer> config,
                std::shared_ptr<quenz::soltra::tavi::IPelkHid> hid);
  void configurationChanged(const std::vector<std::string>& changedKeys);
  void show();

  std::shared_ptr<quenz::soltra::tavi::IConfigServer> config_;
  std::shared_ptr<quenz::soltra::tavi::IPelkHid> hid_;
  // Last: it ends before the members its callback uses are destroyed.
  quenz::soltra::tavi::ConfigSubscription subscription_;
};

#endif  // COLORMODELAMP_H
