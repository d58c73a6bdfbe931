// TestConfigServer: the one concrete configuration server of the tests, the
// test kit's FakeConfigServer with AConfigServer::notifyObservers() exposed as
// notify(). Without settings defined it holds none. `onDestroy` (if set) runs
// from its destructor.
#ifndef CONNECTOR_TESTS_TESTCONFIGSERVER_H
#define CONNECTOR_TESTS_TESTCONFIGSERVER_H

#include <functional>
#include <memory>
#include <utility>

#include "connector/testkit/FakeConfigServer.h"

namespace connector_test {

class TestConfigServer : public quenz::soltra::tavi::testkit::FakeConfigServer {
 public:
  using Callback = boost::function<void(std::shared_ptr<quenz::soltra::tavi::IConfigClient>)>;

  TestConfigServer() = default;
  explicit TestConfigServer(std::function<void()> onDestroy) : onDestroy_(std::move(onDestroy)) {}
  ~TestConfigServer() override {
    if (onDestroy_) onDestroy_();
  }

  void notify(Callback callback) { notifyObservers(std::move(callback)); }

 private:
  std::function<void()> onDestroy_;
};

}  // namespace connector_test

#endif  // CONNECTOR_TESTS_TESTCONFIGSERVER_H
