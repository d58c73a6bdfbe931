// A data log left in its slot when main() returns. As the library unloads it
// releases the log, whose destructor stamps a last entry with the time
// service and looks up the registry once more: it finds no service (empty
// handles), and what it stores is not kept. The program exits with status 1
// if the destructor found anything.
#include <connector/connector.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace tavi = quenz::soltra::tavi;

namespace {

class StampingLog : public tavi::ITaviDataLog {
 public:
  ~StampingLog() override {
    const bool timer = tavi::Connector::getTimer() != nullptr;
    const bool log = tavi::Connector::getDataLog() != nullptr;
    tavi::Connector::setPowerServer(nullptr);
    std::printf("the log's destructor at unload: time service %s, data log %s\n",
                timer ? "found" : "empty", log ? "found" : "empty");
    std::fflush(stdout);
    if (timer || log) ::_exit(1);
  }
  void logEvent(const std::string&, const std::string&) override {}
  void flush() override {}
  std::uint64_t getEventCount() const override { return 0; }
};

}  // namespace

int main() {
  ::alarm(30);
  tavi::Connector::setDataLog(std::make_shared<StampingLog>());
  (void)tavi::Connector::getTimer();  // the time-service slot is filled too
  return 0;  // the mistake: nothing is cleared
}
