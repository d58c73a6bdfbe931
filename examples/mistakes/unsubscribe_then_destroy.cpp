// A component that stops listening and is destroyed at once, while another
// thread keeps changing the configuration. Unregistering by hand would leave
// a notification already under way free to call into the destroyed
// component (a heap-use-after-free that AddressSanitizer reports); its
// ConfigSubscription waits for such a call before the component goes.
#include <connector/ConfigSubscription.h>
#include <connector/connector.h>
#include <connector/testkit/FakeConfigServer.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavi = quenz::soltra::tavi;

namespace {

class Component {
 public:
  explicit Component(const std::shared_ptr<tavi::IConfigServer>& server)
      : subscription_(server, [this](const std::vector<std::string>& keys) { seen_ += keys.size(); }) {}
  void stop() { subscription_.reset(); }

 private:
  std::atomic<std::size_t> seen_{0};
  tavi::ConfigSubscription subscription_;  // last: ends before seen_ goes
};

}  // namespace

int main() {
  ::alarm(60);
  std::shared_ptr<tavi::testkit::FakeConfigServer> server =
      std::make_shared<tavi::testkit::FakeConfigServer>();
  server->defineInt("job.copies", 1, 1, 999);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int value = 1; !done; value = value % 999 + 1) server->setInt("job.copies", value);
  });
  for (int round = 0; round < 2000; ++round) {
    Component* component = new Component(server);
    std::this_thread::yield();
    component->stop();
    delete component;  // right after stop(): no call can reach it any more
  }
  done = true;
  writer.join();
  std::puts("2000 components stopped and destroyed while the configuration changed");
  return 0;
}
