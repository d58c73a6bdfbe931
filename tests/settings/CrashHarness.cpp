/*
 * Replays one save call by call and judges, by loading it, every file state a power cut could
 * leave. The hook set on the disk under test runs the check inside the save, after each of its
 * calls; the same check also runs once before the save and once, more strictly, after it. Each
 * distinct state is loaded on a disk of its own, and its verdict is kept for the moments at which
 * it comes up again. The outcome goes into one report, which a second function turns into text.
 */
#include "CrashHarness.h"

#include <exception>
#include <map>
#include <optional>
#include <sstream>

#include "SettingsTables.h"
#include "store/SettingsFile.h"

namespace settings_test {
namespace {

using quenz::soltra::tavi::SettingsStoreDamaged;
using quenz::soltra::tavi::settingsfile::loadSettingsFile;

// Limits only the texts kept in the report; problemCount goes on counting past it.
constexpr std::size_t kProblemsShown = 5;

enum class Verdict { Before, After, Bad };

// Starts as Bad, so the paths that catch an exception need to fill in only the detail.
struct Loaded {
  Verdict verdict = Verdict::Bad;
  std::string detail;  // for Bad: what the load gave
};

std::string describeState(const std::optional<std::string>& contents, std::size_t newSize) {
  if (!contents) return "no file";
  std::ostringstream out;
  out << "a file of " << contents->size() << " bytes (the new one has " << newSize << ")";
  return out.str();
}

// `count` is how many calls are done, so the last one is at count - 1: for 3 it names calls[2].
// Zero has no last call and returns before the index is taken.
std::string describeCall(const std::vector<Operation>& calls, std::size_t count) {
  if (count == 0) return "before the first call";
  const Operation& last = calls[count - 1];
  std::ostringstream out;
  out << "after call " << count << " (" << last.name;
  if (!last.path.empty()) out << " " << last.path;
  if (last.name == "write") out << ", " << last.bytes << " bytes";
  if (last.result != 0) out << ", failed: " << last.result;
  out << ")";
  return out.str();
}

}  // namespace

CrashReport crashAtEveryMoment(SimulatedDisk& disk, const std::string& path,
                               const StoredSettings& before, const StoredSettings& after,
                               const Saver& save) {
  CrashReport report;
  // The same contents recur at many moments: each is loaded once.
  std::map<std::optional<std::string>, Loaded> loaded;
  std::size_t newSize = 0;
  // The returned reference stays valid while more states are added, since a std::map does not move
  // its elements on insertion.
  const auto load = [&](const std::optional<std::string>& contents) -> const Loaded& {
    const auto known = loaded.find(contents);
    if (known != loaded.end()) return known->second;
    // A separate disk keeps the load's own calls out of the operations and the hook of the disk
    // under test. It holds nothing but the file at `path`.
    SimulatedDisk crashed;
    if (contents) crashed.putFile(path, *contents);
    Loaded result;
    try {
      const StoredSettings settings = loadSettingsFile(crashed, path);
      // The new settings first: a save of what the file held already leaves
      // nothing but them.
      if (sameSettings(settings, after)) {
        result.verdict = Verdict::After;
      } else if (sameSettings(settings, before)) {
        result.verdict = Verdict::Before;
      } else {
        result.detail = "loaded " + std::to_string(settings.size()) +
                        " settings, neither the old nor the new ones";
      }
    } catch (const SettingsStoreDamaged& e) {
      result.detail = std::string("SettingsStoreDamaged: ") + e.what();
    } catch (const std::exception& e) {
      result.detail = std::string("an error: ") + e.what();
    }
    return loaded.emplace(contents, result).first->second;
  };
  const auto problem = [&](const std::string& text) {
    ++report.problemCount;
    if (report.problems.size() < kProblemsShown) report.problems.push_back(text);
  };
  // Every power cut possible now; `returned`: the save has returned.
  const auto cutPowerNow = [&](bool returned) {
    // A save of 8 calls gives 10 moments: one before it, 8 after its calls and one after its
    // return.
    ++report.moments;
    for (const std::optional<std::string>& contents : disk.contentsAfterPowerCut(path)) {
      ++report.states;
      const Loaded& result = load(contents);
      const std::string where = describeCall(disk.operations(), disk.operations().size());
      if (result.verdict == Verdict::Bad) {
        problem(where + ": " + describeState(contents, newSize) + " that " + result.detail);
      } else if (returned && result.verdict != Verdict::After) {
        problem("after save() returned, a power cut can leave " +
                describeState(contents, newSize) + " with the old settings");
      }
    }
  };

  {
    // The size serves the messages only. Saving on another disk keeps these calls out of
    // report.calls.
    SimulatedDisk probe;
    save(probe, "/data/size-probe", after);
    newSize = probe.contents("/data/size-probe").value_or("").size();
  }
  const std::size_t callsBefore = disk.operations().size();
  cutPowerNow(false);
  disk.afterEachCall = [&] { cutPowerNow(false); };
  try {
    save(disk, path, after);
  } catch (const std::exception& e) {
    problem(std::string("save() threw: ") + e.what());
  }
  // The hook refers to locals of this function, while the disk belongs to the caller and outlives
  // them.
  disk.afterEachCall = nullptr;
  report.calls = disk.operations().size() - callsBefore;
  // No call has been made since the last check, but the old settings now count as a problem too.
  cutPowerNow(true);
  return report;
}

std::string describe(const CrashReport& report) {
  std::ostringstream out;
  out << report.problemCount << " problem(s) in " << report.states << " states at "
      << report.moments << " moments of a save of " << report.calls << " calls";
  for (const std::string& problem : report.problems) out << "\n  " << problem;
  return out.str();
}

}  // namespace settings_test
