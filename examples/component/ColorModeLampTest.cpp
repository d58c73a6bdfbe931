// The tests of ColorModeLamp, as its team writes them with the connector's
// test kit: a FakeConfigServer holds the settings, a MockPelkHid states what
// the panel must be told, ScopedService puts both into the registry for one
// test, and the RegistryGuard fails any test that leaves the registry changed:
// the program links connector::testkit_main, whose main() installs it, and so
// writes no main() of its own.
#include <connector/testkit/testkit.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ColorModeLamp.h"

namespace tavi = quenz::soltra::tavi;
namespace testkit = quenz::soltra::tavi::testkit;
using ::testing::StrictMock;

namespace {

// The settings the lamp reads, defined as the real server defines them.
std::shared_ptr<testkit::FakeConfigServer> lampSettings() {
  std::shared_ptr<testkit::FakeConfigServer> server = std::make_shared<testkit::FakeConfigServer>();
  server->defineChoice(ColorModeLamp::modeKey, "color", {"color", "gray", "mono"}).persistent();
  server->defineInt(ColorModeLamp::ledKey, 2, 0, 7).description("LED that shows the colour mode");
  server->defineInt("scan.resolution.dpi", 300, 75, 1200).unit("dpi");
  return server;
}

class ColorModeLampTest : public ::testing::Test {
 protected:
  ColorModeLampTest()
      : settings(lampSettings()),
        hid(std::make_shared<StrictMock<testkit::MockPelkHid>>()),
        configSlot(settings),
        hidSlot(hid) {}

  std::shared_ptr<testkit::FakeConfigServer> settings;
  std::shared_ptr<StrictMock<testkit::MockPelkHid>> hid;
  // Put back whatever the slots held when the test ends.
  testkit::ScopedService<testkit::Slot::ConfigServer> configSlot;
  testkit::ScopedService<testkit::Slot::PelkHidServer> hidSlot;
};

TEST_F(ColorModeLampTest, ShowsTheCurrentModeWhenItStarts) {
  settings->setChoice(ColorModeLamp::modeKey, "gray");
  EXPECT_CALL(*hid, setLedState(2, tavi::PELK_LED_BLINK));
  ColorModeLamp::start()->stop();
}

TEST_F(ColorModeLampTest, FollowsEveryChangeOfTheMode) {
  ::testing::InSequence inOrder;
  EXPECT_CALL(*hid, setLedState(2, tavi::PELK_LED_ON));
  EXPECT_CALL(*hid, setLedState(2, tavi::PELK_LED_OFF));
  EXPECT_CALL(*hid, setLedState(5, tavi::PELK_LED_OFF));
  std::shared_ptr<ColorModeLamp> lamp = ColorModeLamp::start();
  settings->setChoice(ColorModeLamp::modeKey, "mono");
  settings->setInt(ColorModeLamp::ledKey, 5);
  lamp->stop();
}

TEST_F(ColorModeLampTest, IgnoresOtherSettingsAndUpdatesOncePerBatch) {
  EXPECT_CALL(*hid, setLedState(2, tavi::PELK_LED_ON));
  std::shared_ptr<ColorModeLamp> lamp = ColorModeLamp::start();
  settings->setInt("scan.resolution.dpi", 600);  // the StrictMock fails on any call
  EXPECT_CALL(*hid, setLedState(2, tavi::PELK_LED_BLINK));
  settings->beginChanges();
  settings->setChoice(ColorModeLamp::modeKey, "mono");
  settings->setChoice(ColorModeLamp::modeKey, "gray");
  settings->commitChanges();
  lamp->stop();
}

TEST_F(ColorModeLampTest, HearsNothingOnceStopped) {
  EXPECT_CALL(*hid, setLedState(2, tavi::PELK_LED_ON));
  std::shared_ptr<ColorModeLamp> lamp = ColorModeLamp::start();
  EXPECT_EQ(settings->clientCount(), 1u);
  lamp->stop();
  EXPECT_EQ(settings->clientCount(), 0u) << "stop() left the lamp registered";
  settings->setChoice(ColorModeLamp::modeKey, "mono");
}

TEST(ColorModeLampWithoutServices, RefusesToStart) {
  testkit::ScopedService<testkit::Slot::PelkHidServer> noHid(nullptr);
  testkit::ScopedService<testkit::Slot::ConfigServer> config(lampSettings());
  EXPECT_THROW(ColorModeLamp::start(), std::runtime_error);
}

}  // namespace

// The fake the lamp is tested with keeps every promise of the configuration
// server's interface; the suite checks it on the lamp's own settings. (The
// real server's team instantiates the same suite on their server.)
// The fake's own control makes a save fail, so the suite checks that case too.
namespace {
testkit::ConformanceTarget lampSettingsTarget() {
  testkit::ConformanceTarget target("lampSettings", lampSettings);
  target.failNextSave = [](tavi::IConfigServer& s) {
    dynamic_cast<testkit::FakeConfigServer&>(s).failNextSave();
  };
  return target;
}
}  // namespace
using quenz::soltra::tavi::testkit::ConfigServerConformance;
INSTANTIATE_TEST_SUITE_P(LampSettings, ConfigServerConformance,
                         ::testing::Values(lampSettingsTarget()));
