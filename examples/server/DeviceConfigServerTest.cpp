// The device's server checked against every promise of IConfigServer.h by
// the test kit's conformance suite, each test on a fresh server over a file
// of its own; and a restart that reads what the last run saved.
#include <connector/testkit/testkit.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DeviceConfigServer.h"

namespace tavi = quenz::soltra::tavi;
using quenz::soltra::tavi::testkit::ConfigServerConformance;
using quenz::soltra::tavi::testkit::ConformanceTarget;

namespace {

// A folder of its own for one server's file, removed with the server.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = ::testing::TempDir();
    if (pattern.empty() || pattern[pattern.size() - 1] != '/') pattern += '/';
    pattern += "device-config-server-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(&name[0]) != nullptr) path_ = &name[0];
  }
  ~ScratchFolder() {
    std::remove(file().c_str());
    ::rmdir(path_.c_str());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  std::string file() const { return path_ + "/settings.conf"; }

 private:
  std::string path_;
};

// The device's server with its folder, which it outlives by nothing.
struct ServerInFolder {
  ScratchFolder folder;
  std::shared_ptr<tavi::SettingsServer> server = makeDeviceConfigServer(folder.file());
};

std::shared_ptr<tavi::IConfigServer> freshServer() {
  const std::shared_ptr<ServerInFolder> held = std::make_shared<ServerInFolder>();
  // The handle owns the folder too: the server first, then its folder.
  return std::shared_ptr<tavi::IConfigServer>(held, held->server.get());
}

TEST(DeviceConfigServer, ARestartReadsWhatTheLastRunSaved) {
  ScratchFolder folder;
  {
    const std::shared_ptr<tavi::SettingsServer> first = makeDeviceConfigServer(folder.file());
    first->setChoice("scan.colorMode", "gray");
    first->setBool("panel.led.blink", true);  // not persistent
    first->save();
  }
  const std::shared_ptr<tavi::SettingsServer> second = makeDeviceConfigServer(folder.file());
  EXPECT_EQ(second->getChoice("scan.colorMode"), "gray");
  EXPECT_FALSE(second->getBool("panel.led.blink"));
  EXPECT_TRUE(second->droppedAtLastReload().empty());
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(DeviceConfigServer, ConfigServerConformance,
                         ::testing::Values(ConformanceTarget("DeviceConfigServer", freshServer)));
