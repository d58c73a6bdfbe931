// A component that stops listening and is destroyed at once, while another
// thread keeps changing the configuration. Unregistering by hand would leave
// a notification already under way free to call into the destroyed
// component (a heap-use-after-free that AddressSanitizer reports); its
// ConfigSubscription waits for such a call before the component goes, and
// destroys the callback before stop() returns: the callback captures a
// farewell whose destructor writes to the component. The program runs on one
// CPU, as a single-core device does, where the thread woken at the end of a
// call usually runs before the thread that woke it goes on.
#include <connector/ConfigSubscription.h>
#include <connector/connector.h>
#include <connector/testkit/FakeConfigServer.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tavi = quenz::soltra::tavi;

namespace {

class Component;

// Says goodbye to its component when the callback that holds it is
// destroyed.
struct Farewell {
  explicit Farewell(Component* c) : component(c) {}
  ~Farewell();
  Component* component;
};

class Component {
 public:
  explicit Component(const std::shared_ptr<tavi::IConfigServer>& server)
      : subscription_(server, makeCallback(this)) {}
  void stop() { subscription_.reset(); }
  void farewell() { ++farewells_; }

 private:
  static tavi::ConfigSubscription::Callback makeCallback(Component* self) {
    std::shared_ptr<Farewell> farewell = std::make_shared<Farewell>(self);
    return [self, farewell](const std::vector<std::string>& keys) {
      self->seen_ += keys.size();
      std::this_thread::yield();  // reacting takes a moment, and lets the other thread run
    };
  }

  std::atomic<std::size_t> seen_{0};
  std::atomic<int> farewells_{0};
  tavi::ConfigSubscription subscription_;  // last: ends before the rest goes
};

Farewell::~Farewell() { component->farewell(); }

}  // namespace

int main() {
  ::alarm(60);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        break;
      }
    }
  }
  if (::sched_setaffinity(0, sizeof one, &one) != 0) std::puts("(could not pin to one CPU)");
  std::shared_ptr<tavi::testkit::FakeConfigServer> server =
      std::make_shared<tavi::testkit::FakeConfigServer>();
  server->defineInt("job.copies", 1, 1, 999);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int value = 1; !done; value = value % 999 + 1) {
      server->setInt("job.copies", value);
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 2000; ++round) {
    Component* component = new Component(server);
    std::this_thread::yield();
    component->stop();
    delete component;  // right after stop(): no call can reach it, nor its callback's farewell
  }
  done = true;
  writer.join();
  std::puts("2000 components stopped and destroyed on one CPU while the configuration changed");
  return 0;
}
