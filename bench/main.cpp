// The benchmark program: the library's operations beside their references
// (see peers/Peers.h), each checked for having done its work and counted for
// the memory it allocates. After the run it prints the ratios of the library
// to its references.
//
//   connector_bench [Google Benchmark flags]   measure time and allocations
//   connector_bench --callgrind                run every operation a fixed
//       number of times between callgrind client requests, for an
//       instruction count per operation (see scripts/callgrind.sh)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Cases.h"
#include "ServerCases.h"
#include "SettingsCases.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Decides whether the client requests in countInstructions() are compiled in. With 0 the program
// still builds and measures time, but the --callgrind mode prints a message and returns 1.
#define BENCH_HAVE_CALLGRIND 1
#else
#define BENCH_HAVE_CALLGRIND 0
#endif

// --- allocation counting ------------------------------------------------------

// Every allocation of the process goes through these, the library's included:
// the executable's operator new takes precedence over the standard library's.
// The count is per thread, so that threads do not disturb each other's figure.
namespace {
// Grows and is never reset: a measurement takes the difference between two readings on its own
// thread. Its constant initial value means operator new can use it even before the program's other
// globals are set up.
thread_local std::uint64_t tAllocations = 0;

void* countedAllocation(std::size_t size) {
  ++tAllocations;
  // malloc(0) may return null, which would look like a failure here. Asking for one byte gives a
  // zero-sized new its own non-null pointer.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* countedAlignedAllocation(std::size_t size, std::align_val_t alignment) {
  ++tAllocations;
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds up because aligned_alloc expects a size that is a multiple of the alignment. For 100
  // bytes at alignment 64, (100 + 63) / 64 * 64 gives 128. A size of 0 stays 0 and is replaced by
  // one full alignment unit on the next line.
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
// The nothrow forms must report failure as null, so the std::bad_alloc of the shared helper is
// caught here. The attempt is counted just as in the throwing form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return countedAllocation(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return countedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return countedAlignedAllocation(size, alignment);
}
// free() takes memory from both malloc and aligned_alloc, so the plain, sized and aligned forms of
// delete can all share it. Releases are not counted, which makes the figure a number of
// allocations and not of live blocks.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace bench {

// The server is built on the first call and kept until the program ends. Returning a reference
// means that asking for it touches no reference count.
const std::shared_ptr<IPowerServer>& storedPowerServer() {
  static const std::shared_ptr<IPowerServer> server = std::make_shared<PowerServer>();
  return server;
}
const std::shared_ptr<quenz::proglibs::timeservice::ITimeService>& storedTimer() {
  // The first getTimer() fills the slot from the time-service factory; the
  // benchmark then measures getTimer() on the filled slot.
  static const std::shared_ptr<quenz::proglibs::timeservice::ITimeService> timer =
      Connector::getTimer();
  return timer;
}

namespace {

// Puts the same server object behind the library, the limit, the atomic and the locator variants,
// so that they differ in how they reach it and not in what they reach. main() calls this before
// either mode, since the fetch cases read what is stored here.
void fillSlots() {
  // A process that has never started a thread counts references without
  // atomic instructions (the C library says it is single-threaded, and the
  // standard library believes it). The controller's processes run threads,
  // and once one has started the process stays multi-threaded: start one
  // before anything is measured, so that every benchmark, the first included,
  // pays for atomic counts as a component does.
  std::thread([] {}).join();
  Connector::setPowerServer(storedPowerServer());
  limitStore(storedPowerServer());
  atomicStore(storedPowerServer());
  locator().put<IPowerServer>(storedPowerServer());
  (void)storedTimer();
}

// The processor's name as the kernel gives it, for the record of a run.
std::string cpuModel() {
  // Where the file can't be opened, or has no "model name" line, the result is "unknown" and the
  // run goes on.
  std::FILE* info = std::fopen("/proc/cpuinfo", "r");
  if (info == nullptr) return "unknown";
  char line[256];
  std::string model = "unknown";
  while (std::fgets(line, sizeof line, info) != nullptr) {
    // The file lists each processor in turn; the first match is taken and the loop ends. A line
    // longer than the buffer arrives in pieces, and its later pieces are tested like lines of
    // their own.
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char* colon = std::strchr(line, ':');
    if (colon == nullptr) continue;
    // Takes what follows the colon and trims it: ": Some CPU\n" becomes " Some CPU\n", then "Some
    // CPU". If nothing but blanks follow, find_last_not_of gives npos, npos + 1 wraps to 0, and
    // the erase leaves an empty name.
    model = colon + 1;
    model.erase(0, model.find_first_not_of(' '));
    model.erase(model.find_last_not_of("\n ") + 1);
    break;
  }
  std::fclose(info);
  return model;
}

// --- Google Benchmark -----------------------------------------------------------

// A case with figures of its own besides time and allocations (the bytes a
// save writes) reports them as counters.
template <class Case>
auto reportCounters(const Case& operation, benchmark::State& state, int)
    -> decltype(operation.report(state), void()) {
  operation.report(state);
}
// The fallback for a case without report(). measure() passes the int 0, which fits the overload
// above exactly and wins when report(state) compiles. Otherwise that overload drops out, and the 0
// converts to long to reach this one.
template <class Case>
void reportCounters(const Case&, benchmark::State&, long) {}

template <class Case, bool kSized>
void measure(benchmark::State& state) {
  // range(0) may be read only when the benchmark was registered with an argument, hence the test
  // of kSized. Cases without a size get 0. In a threaded run each thread builds a case of its own.
  Case operation(kSized ? state.range(0) : 0);
  // Read after the case is built and again before check(), so neither the setup nor the check's
  // message counts as an allocation of the operation.
  const std::uint64_t before = tAllocations;
  for (auto _ : state) operation();
  const std::uint64_t allocations = tAllocations - before;
  const std::string problem = operation.check();
  // An error set here reaches RatioReporter as a failed run. Its figures are left out of the table
  // and the program returns 1, so an operation that did not do its work can't pass for a fast one.
  if (!problem.empty()) state.SkipWithError(problem.c_str());
  reportCounters(operation, state, 0);
  // Each thread reports its own allocations per iteration, and kAvgThreads divides their sum by
  // the number of threads. Four threads with one allocation per operation each give 4 / 4 = 1, not
  // 4.
  state.counters["allocs/op"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()),
                         benchmark::Counter::kAvgThreads);
}

// `kSized`: the benchmark is registered with one argument, passed to the case.
template <class Case, bool kSized = false>
benchmark::internal::Benchmark* add(const std::string& name) {
  // Returns the registered benchmark so that the caller can add arguments or thread counts. The
  // names are also the keys by which RatioTable finds its results; a name changed in one place and
  // not the other prints as "-" or "not measured".
  return benchmark::RegisterBenchmark(name.c_str(), &measure<Case, kSized>);
}

// These two lists and kRegistered drive the registration as well as the tables and targets, so the
// names built in both places agree. The client counts and kRegistered also set the sizes of the
// callgrind run.
const std::vector<std::int64_t> kClientCounts = {0, 1, 8, 64, 1024};
const std::vector<int> kThreadCounts = {1, 2, 4, 8};
constexpr std::int64_t kRegistered = 1000;

void registerBenchmarks() {
  const auto threads = [](benchmark::internal::Benchmark* b) {
    // Google Benchmark adds the thread count to the name, as in "fetch/library/threads:4", which
    // is the suffix that the fetch table builds again for its lookups.
    for (int n : kThreadCounts) b->Threads(n);
  };
  threads(add<Fetch<LibraryFetch>>("fetch/library"));
  threads(add<Fetch<LimitFetch>>("fetch/limit"));
  threads(add<Fetch<FloorFetch>>("fetch/floor"));
  // When the type is not available nothing is registered, and the /atomic column shows "-" for
  // want of a result.
  if (atomicAvailable()) threads(add<Fetch<AtomicFetch>>("fetch/atomic_shared_ptr"));
  threads(add<Fetch<LocatorFetch>>("fetch/locator"));
  // Registered without thread counts, so its name has no "/threads:" suffix. It is compared with
  // the one-thread fetch.
  add<Fetch<TimerFetch>>("getTimer/library");

  const auto sizes = [](benchmark::internal::Benchmark* b) {
    // The argument becomes part of the name, as in "notify/library/64", and reaches the case
    // through state.range(0), for which these are added with kSized true.
    for (std::int64_t n : kClientCounts) b->Arg(n);
  };
  sizes(add<NotifyLibrary, true>("notify/library"));
  sizes(add<NotifyPlain, true>("notify/plain"));
  sizes(add<NotifyPlainRecursive, true>("notify/plain_recursive"));
  sizes(add<NotifyLimit, true>("notify/limit"));
  sizes(add<NotifySignals2, true>("notify/signals2_tracked"));

  add<Reregister<LibraryList>, true>("reregister/library")->Arg(kRegistered);
  add<Reregister<PlainList>, true>("reregister/plain")->Arg(kRegistered);
  add<Reregister<PlainRecursiveList>, true>("reregister/plain_recursive")->Arg(kRegistered);

  add<BuildRecord<ErrorInfo>>("record_build/library");
  add<BuildRecord<PlainRecord>>("record_build/plain");
  add<CopyRecord<ErrorInfo>>("record_copy/library");
  add<CopyRecord<PlainRecord>>("record_copy/plain");
  add<MoveRecord<ErrorInfo>>("record_move/library");
  add<MoveRecord<PlainRecord>>("record_move/plain");

  // The 1000 here is part of the name, not an argument: the case is built with 0.
  add<SaveSettingsFile>("settings_save/file/1000");

  add<SettingRead<EngineServer>>("settings_read/engine");
  add<SettingRead<BeforeServer>>("settings_read/before");
  add<SettingRead<PlainServer>>("settings_read/plain");
  add<SettingWrite<EngineServer>>("settings_write/engine");
  add<SettingWrite<BeforeServer>>("settings_write/before");
  add<SettingWrite<PlainServer>>("settings_write/plain");
  add<BatchCommit<EngineServer>>("settings_commit64x8/engine");
  add<BatchCommit<BeforeServer>>("settings_commit64x8/before");
  add<BatchCommit<PlainServer>>("settings_commit64x8/plain");
}

// --- the ratio table ------------------------------------------------------------

struct Result {
  // NAN stands for "not measured". It carries through the divisions, so a ratio with either side
  // absent comes out as NaN and is shown as such instead of as a false number.
  double ns = NAN;
  double allocs = NAN;
  std::map<std::string, double> counters;  // every counter of the run
};

// Keeps, for every benchmark, its median over the repetitions (or its only
// run), while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: ctest and files get plain text.
  RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  // Called by the library with batches of finished runs. Failed runs go to failed_, and the others
  // are filtered down to one result per name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.error_occurred) {
        failed_.push_back(name + ": " + run.error_message);
        continue;
      }
      // With five repetitions the library reports the five runs and then aggregates such as mean
      // and median. Only the median is kept then; without repetitions there is no aggregate, and
      // the single run is taken instead.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      Result result;
      // This is CPU time per iteration in the benchmark's own time unit. That is nanoseconds as
      // long as no registration sets another unit; one that did would make the field and the table
      // wrong.
      result.ns = run.GetAdjustedCPUTime();
      const auto allocs = run.counters.find("allocs/op");
      if (allocs != run.counters.end()) result.allocs = allocs->second.value;
      for (const auto& counter : run.counters) result.counters[counter.first] = counter.second.value;
      // run_name leaves out the aggregate's suffix, so a median is stored under the same key as a
      // single run, and the lookups work with or without repetitions.
      results_[name] = result;
    }
  }
  const std::map<std::string, Result>& results() const { return results_; }
  const std::vector<std::string>& failed() const { return failed_; }

 private:
  std::map<std::string, Result> results_;
  std::vector<std::string> failed_;
};

class RatioTable {
 public:
  explicit RatioTable(const std::map<std::string, Result>& results) : results_(results) {}

  // Looks up each figure by name and measures nothing itself. After a run filtered to some
  // benchmarks the whole layout is still printed, with "nan" for absent times and "-" for absent
  // ratios and allocation counts.
  void print() {
    std::printf("\nRatios of the library to its references (CPU time, medians)\n");

    std::printf(
        "\nfetch: Connector::getPowerServer() against a shared_ptr copy across a\n"
        "library boundary (limit), a reference returned (floor), "
        "std::atomic<std::shared_ptr> and a type-indexed locator (peers)\n");
    std::printf("%-8s %10s %9s %9s %9s %9s %9s\n", "threads", "lib ns", "/limit", "/floor",
                "/atomic", "/locator", "allocs");
    for (int n : kThreadCounts) {
      const std::string suffix = "/threads:" + std::to_string(n);
      const std::string lib = "fetch/library" + suffix;
      std::printf("%-8d %10.2f %9s %9s %9s %9s %9s\n", n, ns(lib),
                  ratio(lib, "fetch/limit" + suffix).c_str(),
                  ratio(lib, "fetch/floor" + suffix).c_str(),
                  ratio(lib, "fetch/atomic_shared_ptr" + suffix).c_str(),
                  ratio(lib, "fetch/locator" + suffix).c_str(), allocs(lib).c_str());
    }
    std::printf("\ngetTimer() on a filled slot: %.2f ns, %s x fetch, %s x limit, allocs %s\n",
                ns("getTimer/library"),
                ratio("getTimer/library", "fetch/library/threads:1").c_str(),
                ratio("getTimer/library", "fetch/limit/threads:1").c_str(),
                allocs("getTimer/library").c_str());

    std::printf(
        "\nnotifyObservers against the loop without lock or snapshot (limit), the plain\n"
        "algorithm (snapshot under a std::mutex, or under a boost::recursive_mutex as the\n"
        "library must use; then the loop) and Boost.Signals2 with tracked slots (peer)\n");
    std::printf("%-8s %10s %9s %9s %9s %9s %9s %12s\n", "clients", "lib ns", "/limit", "/plain",
                "/plain_rec", "/signals2", "allocs", "sig2 allocs");
    // One row per client count. For 64 the suffix is "/64", and the library's result is divided by
    // each reference's at the same size.
    for (std::int64_t n : kClientCounts) {
      const std::string suffix = "/" + std::to_string(n);
      const std::string lib = "notify/library" + suffix;
      std::printf("%-8lld %10.1f %9s %9s %9s %9s %9s %12s\n", static_cast<long long>(n), ns(lib),
                  ratio(lib, "notify/limit" + suffix).c_str(),
                  ratio(lib, "notify/plain" + suffix).c_str(),
                  ratio(lib, "notify/plain_recursive" + suffix).c_str(),
                  ratio(lib, "notify/signals2_tracked" + suffix).c_str(), allocs(lib).c_str(),
                  allocs("notify/signals2_tracked" + suffix).c_str());
    }

    const std::string reg = "reregister/library/" + std::to_string(kRegistered);
    std::printf(
        "\nunregister + register with %lld clients: %.1f ns, %s x plain, %s x plain_rec, "
        "allocs %s\n",
        static_cast<long long>(kRegistered), ns(reg),
        ratio(reg, "reregister/plain/" + std::to_string(kRegistered)).c_str(),
        ratio(reg, "reregister/plain_recursive/" + std::to_string(kRegistered)).c_str(),
        allocs(reg).c_str());

    std::printf("\nErrorInfo against a plain struct of the same fields\n");
    std::printf("%-28s %10s %9s %9s %12s\n", "operation", "lib ns", "/plain", "allocs",
                "plain allocs");
    for (const char* op : {"record_build", "record_copy", "record_move"}) {
      const std::string lib = std::string(op) + "/library";
      const std::string plain = std::string(op) + "/plain";
      std::printf("%-28s %10.1f %9s %9s %12s\n", op, ns(lib), ratio(lib, plain).c_str(),
                  allocs(lib).c_str(), allocs(plain).c_str());
    }

    const std::string save = "settings_save/file/1000";
    // ns() is divided by 1000 to give microseconds. The bytes, file size and flushes come from
    // counters that the case reports besides its time.
    std::printf(
        "\nFileSettingsStore save of 1000 settings (a real file; the seam counts): %.1f us, "
        "%.0f bytes written for a file of %.0f, %.0f flushes, allocs %s\n",
        ns(save) / 1000.0, counterOf(save, "bytes/op"), counterOf(save, "file_bytes"),
        counterOf(save, "flushes/op"), allocs(save).c_str());

    std::printf(
        "\nThe settings server (SettingsServer over a memory store) against the test kit's fake\n"
        "as it was before it became the engine (before) and a std::map under a std::mutex "
        "(plain); 64 integer settings\n");
    std::printf("%-34s %10s %9s %9s %9s %12s %12s\n", "operation", "engine ns", "/before",
                "/plain", "allocs", "before allocs", "plain allocs");
    for (const char* op : {"settings_read", "settings_write", "settings_commit64x8"}) {
      const std::string engine = std::string(op) + "/engine";
      const std::string before = std::string(op) + "/before";
      const std::string plain = std::string(op) + "/plain";
      std::printf("%-34s %10.1f %9s %9s %9s %12s %12s\n", op, ns(engine),
                  ratio(engine, before).c_str(), ratio(engine, plain).c_str(),
                  allocs(engine).c_str(), allocs(before).c_str(), allocs(plain).c_str());
    }

    printTargets();
  }

 private:
  // The lookups use find() because results_ is const and an absent name is a normal case. They
  // answer NAN for it.
  double ns(const std::string& name) const {
    const auto entry = results_.find(name);
    return entry == results_.end() ? NAN : entry->second.ns;
  }
  double allocsOf(const std::string& name) const {
    const auto entry = results_.find(name);
    return entry == results_.end() ? NAN : entry->second.allocs;
  }
  double counterOf(const std::string& name, const std::string& counter) const {
    const auto entry = results_.find(name);
    if (entry == results_.end()) return NAN;
    const auto value = entry->second.counters.find(counter);
    return value == entry->second.counters.end() ? NAN : value->second;
  }
  // The library comes first, so a ratio below 1 means it was faster than the reference: 21 ns
  // against 20 ns gives 1.05.
  double ratioOf(const std::string& a, const std::string& b) const { return ns(a) / ns(b); }
  std::string ratio(const std::string& a, const std::string& b) const {
    const double r = ratioOf(a, b);
    if (std::isnan(r)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", r);
    return text;
  }
  std::string allocs(const std::string& name) const {
    const double a = allocsOf(name);
    if (std::isnan(a)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a);
    return text;
  }

  // atMost chooses between "at most the bound" and "strictly below it", so a ratio of exactly 1.0
  // against the bound 1.0 is met in the first form and missed in the second. A missed target is
  // printed and does not change the program's exit code.
  void target(const std::string& what, double value, double bound, bool atMost = true) {
    const bool met = atMost ? value <= bound : value < bound;
    // Tested before the outcome is printed, because comparisons with NaN are false and an absent
    // result would otherwise show as MISSED.
    if (std::isnan(value)) {
      std::printf("  %-58s not measured\n", what.c_str());
      return;
    }
    if (met) {
      std::printf("  %-58s %8.3f  met\n", what.c_str(), value);
    } else {
      std::printf("  %-58s %8.3f  MISSED (bound %.2f)\n", what.c_str(), value, bound);
    }
  }
  // Compares with == on purpose strict: a single stray allocation in a million iterations gives
  // 0.000001, which prints as 0.000 and is still MISSED against a wanted 0.
  void exact(const std::string& what, double value, double wanted) {
    if (std::isnan(value)) {
      std::printf("  %-58s not measured\n", what.c_str());
    } else if (value == wanted) {
      std::printf("  %-58s %8.3f  met\n", what.c_str(), value);
    } else {
      std::printf("  %-58s %8.3f  MISSED (wanted %.0f)\n", what.c_str(), value, wanted);
    }
  }

  void printTargets() {
    std::printf(
        "\nTargets (time ratios from this run; instruction ratios: scripts/callgrind.sh)\n");
    target("fetch, 1 thread, / limit (<= 1.05)",
           ratioOf("fetch/library/threads:1", "fetch/limit/threads:1"), 1.05);
    target("fetch, 8 threads, / limit (<= 1.10)",
           ratioOf("fetch/library/threads:8", "fetch/limit/threads:8"), 1.10);
    for (int n : kThreadCounts)
      exact("fetch allocations, " + std::to_string(n) + " threads",
            allocsOf("fetch/library/threads:" + std::to_string(n)), 0);
    target("getTimer, filled slot, / fetch (<= 1.10)",
           ratioOf("getTimer/library", "fetch/library/threads:1"), 1.10);
    exact("getTimer allocations", allocsOf("getTimer/library"), 0);
    for (std::int64_t n : kClientCounts) {
      const std::string lib = "notify/library/" + std::to_string(n);
      target("notify, " + std::to_string(n) + " clients, / plain (<= 1.10)",
             ratioOf(lib, "notify/plain/" + std::to_string(n)), 1.10);
      target("notify, " + std::to_string(n) + " clients, / plain_rec (<= 1.10)",
             ratioOf(lib, "notify/plain_recursive/" + std::to_string(n)), 1.10);
      // With no clients the library is expected to allocate nothing, and with one or more exactly
      // once per notification, however many clients there are.
      exact("notify allocations, " + std::to_string(n) + " clients", allocsOf(lib), n == 0 ? 0 : 1);
      // Of the client counts this takes in 8, 64 and 1024. The bound is strict here: the library
      // has to be faster, not just equal.
      if (n >= 8)
        target("notify, " + std::to_string(n) + " clients, / tracked Signals2 (< 1)",
               ratioOf(lib, "notify/signals2_tracked/" + std::to_string(n)), 1.0, false);
    }
    const std::string k = std::to_string(kRegistered);
    target("unregister + register, " + k + " clients, / plain (<= 1.10)",
           ratioOf("reregister/library/" + k, "reregister/plain/" + k), 1.10);
    target("unregister + register, " + k + " clients, / plain_rec (<= 1.10)",
           ratioOf("reregister/library/" + k, "reregister/plain_recursive/" + k), 1.10);
    exact("unregister + register allocations", allocsOf("reregister/library/" + k), 0);
    exact("ErrorInfo move allocations", allocsOf("record_move/library"), 0);
    const std::string save = "settings_save/file/1000";
    // The ratio is 1 when the save writes each byte of the file once; writing the content twice
    // would give 2. If either counter is absent the division yields NaN and the line says "not
    // measured".
    exact("settings save, 1000: bytes written / file size (one pass)",
          counterOf(save, "bytes/op") / counterOf(save, "file_bytes"), 1);
    exact("settings save, 1000: flushes (the file, the folder)", counterOf(save, "flushes/op"), 2);
  }

  // Held by reference and not copied, so the reporter that owns the map must outlive the table. In
  // main() the table is a temporary that is gone before the reporter.
  const std::map<std::string, Result>& results_;
};

// --- callgrind ------------------------------------------------------------------

// Runs `iterations` operations between a reset and a dump of callgrind's
// counters, after a warm-up that resolves lazy bindings and grows buffers. The
// dump is labelled "<name> <iterations>", which scripts/callgrind.sh divides by.
template <class Case>
bool countInstructions(const std::string& name, std::int64_t arg, long iterations) {
  // The case is built and warmed up before the counters are reset, which keeps the cost of its
  // setup out of the dump.
  Case operation(arg);
  for (int i = 0; i < 100; ++i) operation();
  // Built before the reset, so that the instructions for joining the strings are not counted with
  // the operation.
  const std::string label = name + " " + std::to_string(iterations);
#if BENCH_HAVE_CALLGRIND
  CALLGRIND_ZERO_STATS;
#endif
  for (long i = 0; i < iterations; ++i) operation();
#if BENCH_HAVE_CALLGRIND
  // Dumps before check() runs, so the check is not part of the figure either. Nothing but the loop
  // belongs between the reset and this line.
  CALLGRIND_DUMP_STATS_AT(label.c_str());
#endif
  // By now the case has run 100 times more than `iterations`, for example 20100 times for 20000. A
  // check that counts operations has to allow for the warm-up.
  const std::string problem = operation.check();
  if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), problem.c_str());
  return problem.empty();
}

// Only the loop and the check around an operation: what every figure below
// includes besides the operation itself.
class EmptyOperation {
 public:
  // Ignores its argument. The constructor, the call operator and check() are the three things
  // countInstructions() needs of a case, so this one can go through the same path as the real
  // ones.
  explicit EmptyOperation(std::int64_t) {}
  void operator()() {
    ++count_;
    // Makes the compiler treat the count as used, so that it can't remove the increment or fold
    // the whole loop into one addition.
    benchmark::DoNotOptimize(count_);
  }
  std::string check() const { return std::string(); }

 private:
  std::uint64_t count_ = 0;
};

// The result is the program's exit code: 0 when all cases passed their check, 1 when one did not
// or when the callgrind requests were not built in.
int runUnderCallgrind() {
#if !BENCH_HAVE_CALLGRIND
  std::fprintf(stderr, "built without valgrind/callgrind.h\n");
  return 1;
#else
  // Only a warning: outside valgrind the client requests do nothing, but the operations still run
  // and are still checked, and the exit code reports their result.
  if (!RUNNING_ON_VALGRIND) std::fprintf(stderr, "not running under valgrind: counts not taken\n");
  // Joined with &= and not &&, so a failed case does not stop the later ones from running and
  // being dumped.
  bool ok = true;
  const long n = 20000;
  ok &= countInstructions<EmptyOperation>("loop/empty", 0, n);
  ok &= countInstructions<Fetch<LibraryFetch>>("fetch/library", 0, n);
  ok &= countInstructions<Fetch<LimitFetch>>("fetch/limit", 0, n);
  ok &= countInstructions<Fetch<FloorFetch>>("fetch/floor", 0, n);
  if (atomicAvailable())
    ok &= countInstructions<Fetch<AtomicFetch>>("fetch/atomic_shared_ptr", 0, n);
  ok &= countInstructions<Fetch<LocatorFetch>>("fetch/locator", 0, n);
  ok &= countInstructions<Fetch<TimerFetch>>("getTimer/library", 0, n);
  for (std::int64_t clients : kClientCounts) {
    // Fewer iterations for more clients, so that the total work stays about level: 0 clients give
    // 200000, 8 give 200000 / 9 = 22222, and 64 give 3076. For 1024 the division yields 195, and
    // the floor raises it to 200.
    const long m = std::max(200L, 200000L / static_cast<long>(clients + 1));
    const std::string suffix = "/" + std::to_string(clients);
    ok &= countInstructions<NotifyLibrary>("notify/library" + suffix, clients, m);
    ok &= countInstructions<NotifyPlain>("notify/plain" + suffix, clients, m);
    ok &= countInstructions<NotifyPlainRecursive>("notify/plain_recursive" + suffix, clients, m);
    ok &= countInstructions<NotifyLimit>("notify/limit" + suffix, clients, m);
    ok &= countInstructions<NotifySignals2>("notify/signals2_tracked" + suffix, clients, m);
  }
  const std::string k = "/" + std::to_string(kRegistered);
  ok &= countInstructions<Reregister<LibraryList>>("reregister/library" + k, kRegistered, 2000);
  ok &= countInstructions<Reregister<PlainList>>("reregister/plain" + k, kRegistered, 2000);
  ok &= countInstructions<Reregister<PlainRecursiveList>>("reregister/plain_recursive" + k,
                                                          kRegistered, 2000);
  ok &= countInstructions<BuildRecord<ErrorInfo>>("record_build/library", 0, n);
  ok &= countInstructions<BuildRecord<PlainRecord>>("record_build/plain", 0, n);
  ok &= countInstructions<CopyRecord<ErrorInfo>>("record_copy/library", 0, n);
  ok &= countInstructions<CopyRecord<PlainRecord>>("record_copy/plain", 0, n);
  ok &= countInstructions<MoveRecord<ErrorInfo>>("record_move/library", 0, n);
  ok &= countInstructions<MoveRecord<PlainRecord>>("record_move/plain", 0, n);
  // Each save writes a file and flushes it twice: few iterations.
  ok &= countInstructions<SaveSettingsFile>("settings_save/file/1000", 0, 20);
  ok &= countInstructions<SettingRead<EngineServer>>("settings_read/engine", 0, n);
  ok &= countInstructions<SettingRead<BeforeServer>>("settings_read/before", 0, n);
  ok &= countInstructions<SettingRead<PlainServer>>("settings_read/plain", 0, n);
  ok &= countInstructions<SettingWrite<EngineServer>>("settings_write/engine", 0, n);
  ok &= countInstructions<SettingWrite<BeforeServer>>("settings_write/before", 0, n);
  ok &= countInstructions<SettingWrite<PlainServer>>("settings_write/plain", 0, n);
  // One operation here is a whole batch commit, so 500 iterations are run in place of the 20000
  // used for single reads and writes.
  ok &= countInstructions<BatchCommit<EngineServer>>("settings_commit64x8/engine", 0, 500);
  ok &= countInstructions<BatchCommit<BeforeServer>>("settings_commit64x8/before", 0, 500);
  ok &= countInstructions<BatchCommit<PlainServer>>("settings_commit64x8/plain", 0, 500);
  return ok ? 0 : 1;
#endif
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  // Comes before the choice of mode because both need the filled slots and the process already
  // counted as multi-threaded.
  bench::fillSlots();
  // Recognised only as the first argument, and handled before Google Benchmark sees the command
  // line, which would reject it as an unknown flag.
  if (argc > 1 && std::strcmp(argv[1], "--callgrind") == 0) return bench::runUnderCallgrind();

  bench::registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  // Initialize() has taken out the flags it knows, so whatever is left besides the program's name
  // is an error and nothing is run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench::atomicAvailable())
    std::printf("std::atomic<std::shared_ptr> is not available: its benchmarks are skipped\n");
  // Added before the run, since the context is printed when the reporter starts.
  benchmark::AddCustomContext("cpu_model", bench::cpuModel());
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The table needs the complete results, so it is printed after all benchmarks have run.
  bench::RatioTable(reporter.results()).print();
  for (const std::string& failure : reporter.failed()) std::printf("FAILED %s\n", failure.c_str());
  // Fails the program for benchmarks that reported an error, but not for missed targets, as
  // timings vary from run to run and machine to machine.
  return reporter.failed().empty() ? 0 : 1;
}
