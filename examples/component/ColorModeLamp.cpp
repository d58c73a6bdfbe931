/*
 * Drives one LED on the HID from the colour mode setting. start fetches both servers, subscribes
 * to configuration changes and shows the current state. A later change to either key runs show
 * again, which rereads both settings, and stop resets the subscription.
 */
#include "ColorModeLamp.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tavi = quenz::soltra::tavi;

const char* const ColorModeLamp::modeKey = "scan.colorMode";
const char* const ColorModeLamp::ledKey = "panel.colorModeLed";

ColorModeLamp::ColorModeLamp(std::shared_ptr<tavi::IConfigServer> config,
                             std::shared_ptr<tavi::IPelkHid> hid)
    : config_(std::move(config)), hid_(std::move(hid)) {}

std::shared_ptr<ColorModeLamp> ColorModeLamp::start() {
  std::shared_ptr<tavi::IConfigServer> config = tavi::Connector::getConfigServer();
  std::shared_ptr<tavi::IPelkHid> hid = tavi::Connector::getPelkHidServer();
  if (!config || !hid)
    throw std::runtime_error("ColorModeLamp needs a configuration server and the Pelk HID");
  std::shared_ptr<ColorModeLamp> lamp(new ColorModeLamp(config, hid));
  ColorModeLamp* const self = lamp.get();
  // Subscribing before the first show means that a change between the two steps is not missed. The
  // callback takes a plain pointer, since a shared one would keep the lamp alive for as long as
  // the callback exists.
  lamp->subscription_ = tavi::ConfigSubscription(
      config, [self](const std::vector<std::string>& keys) { self->configurationChanged(keys); });
  lamp->show();
  return lamp;
}

void ColorModeLamp::stop() { subscription_.reset(); }

void ColorModeLamp::configurationChanged(const std::vector<std::string>& changedKeys) {
  if (std::find(changedKeys.begin(), changedKeys.end(), modeKey) != changedKeys.end() ||
      std::find(changedKeys.begin(), changedKeys.end(), ledKey) != changedKeys.end())
    show();
}

void ColorModeLamp::show() {
  const std::string mode = config_->getChoice(modeKey);
  const int led = static_cast<int>(config_->getInt(ledKey));
  // Any mode other than color or gray turns the LED off.
  hid_->setLedState(led, mode == "color"  ? tavi::PELK_LED_ON
                         : mode == "gray" ? tavi::PELK_LED_BLINK
                                          : tavi::PELK_LED_OFF);
}
