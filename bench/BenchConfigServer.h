// BenchConfigServer: the tests' trivial configuration server, with the
// notification a real server makes when settings change.
#ifndef CONNECTOR_BENCH_BENCHCONFIGSERVER_H
#define CONNECTOR_BENCH_BENCHCONFIGSERVER_H

#include <memory>
#include <string>
#include <vector>

#include "TestConfigServer.h"

namespace bench {

class BenchConfigServer : public connector_test::TestConfigServer {
 public:
  // What a server does when settings change: hand each client the names of
  // the changed settings, the callback built in place.
  void notifyChanged(const std::vector<std::string>& changedKeys) {
    notifyObservers([&changedKeys](std::shared_ptr<quenz::soltra::tavi::IConfigClient> client) {
      client->configurationChanged(changedKeys);
    });
  }
};

}  // namespace bench

#endif  // CONNECTOR_BENCH_BENCHCONFIGSERVER_H
