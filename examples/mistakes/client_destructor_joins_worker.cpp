// A client whose destructor stops and joins its worker thread, while that
// worker registers and unregisters a helper client on the same server. The
// removal releases the client after dropping the server's lock, so the
// worker gets in and the join returns.
#include <connector/connector.h>
#include <connector/testkit/FakeConfigServer.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavi = quenz::soltra::tavi;

namespace {

class HelperClient : public tavi::IConfigClient {
 public:
  void configurationChanged(const std::vector<std::string>&) override {}
};

class WorkerClient : public tavi::IConfigClient {
 public:
  explicit WorkerClient(std::shared_ptr<tavi::IConfigServer> server) {
    worker_ = std::thread([this, server] {
      std::unique_lock<std::mutex> lock(mutex_);
      stopped_.wait(lock, [this] { return stop_; });
      lock.unlock();
      std::shared_ptr<HelperClient> helper = std::make_shared<HelperClient>();
      server->registerConfigClient(helper);
      server->unregisterConfigClient(helper);
    });
  }
  ~WorkerClient() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    worker_.join();
  }
  void configurationChanged(const std::vector<std::string>&) override {}

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

int main() {
  ::alarm(30);  // a deadlock ends the program with SIGALRM
  std::shared_ptr<tavi::testkit::FakeConfigServer> server =
      std::make_shared<tavi::testkit::FakeConfigServer>();
  for (int round = 0; round < 100; ++round) {
    std::shared_ptr<WorkerClient> client = std::make_shared<WorkerClient>(server);
    server->registerConfigClient(client);
    // The list's entry is the client's last reference: the removal destroys it.
    tavi::IConfigClient* const raw = client.get();
    client.reset();
    server->unregisterConfigClient(std::shared_ptr<tavi::IConfigClient>(std::shared_ptr<void>(), raw));
  }
  std::puts("100 clients that join a worker using the server were unregistered");
  return 0;
}
