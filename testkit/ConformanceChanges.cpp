/*
 * Builds lists of closures that first bring a config server into a fitting state and then describe
 * one change to make on it. changingChanges() and idleChanges() use the server they are given only
 * to list its writable settings; values are read later, when a preparer runs. forEachChange() runs
 * a preparer and hands the filled Change to its body before it turns to the next, so each preparer
 * starts from whatever state the one before it left. makeChange() carries out a Change and adds
 * the begin and commit that a batch's closure leaves out.
 */
#include "ConformanceChanges.h"

#include <utility>

namespace quenz {
namespace soltra {
namespace tavi {
namespace testkit {
namespace conformance {

namespace {

// Writes every writable setting that has a value other than its default to
// that value; returns those settings.
std::vector<Setting> moveOffDefaults(IConfigServer& s) {
  std::vector<Setting> moved;
  for (const Setting& setting : writable(s)) {
    SettingValue alt;
    // A setting whose limits allow no value but the default cannot be moved, so it is not in the
    // result either.
    if (!alternativeTo(limitsOf(s, setting), readDefault(s, setting), alt)) continue;
    // A setting already off its default keeps its value but still counts as moved, since a reset
    // will change it too.
    if (read(s, setting) == readDefault(s, setting)) write(s, setting.key, alt);
    moved.push_back(setting);
  }
  return moved;
}

// The writable settings with a second value, each with that value.
std::vector<std::pair<Setting, SettingValue>> alternatives(const IConfigServer& s) {
  std::vector<std::pair<Setting, SettingValue>> result;
  for (const Setting& setting : writable(s)) {
    SettingValue alt;
    if (alternative(s, setting, alt)) result.push_back(std::make_pair(setting, alt));
  }
  return result;
}

}  // namespace

// The closures outlive the loop, so each captures its setting by value. The second value is looked
// up when the preparer runs, because earlier changes may have altered what the setting holds by
// then.
std::vector<Preparer> changingChanges(const IConfigServer& server) {
  std::vector<Preparer> all;
  for (const Setting& setting : writable(server)) {
    all.push_back([setting](IConfigServer& s, Change& c) {
      SettingValue alt;
      if (!alternative(s, setting, alt)) return false;
      c.what = describeWrite(setting.key, alt) + " of a setting that held " +
               read(s, setting).describe();
      // The server is captured by reference, so a Change must not be made after its server is
      // gone.
      c.make = [&s, setting, alt] { write(s, setting.key, alt); };
      return true;
    });
    all.push_back([setting](IConfigServer& s, Change& c) {
      const SettingValue def = readDefault(s, setting);
      SettingValue alt;
      // The value is chosen against the default, not the current value: a reset changes something
      // only if the setting is off its default when it is made.
      if (!alternativeTo(limitsOf(s, setting), def, alt)) return false;
      write(s, setting.key, alt);
      c.what = "resetToDefault(\"" + setting.key + "\") of a setting that held " + alt.describe() +
               ", whose default is " + def.describe();
      c.make = [&s, setting] { s.resetToDefault(setting.key); };
      return true;
    });
  }
  all.push_back([](IConfigServer& s, Change& c) {
    const std::vector<Setting> moved = moveOffDefaults(s);
    c.what = "resetAllToDefaults() with " + std::to_string(moved.size()) +
             " settings off their defaults";
    c.make = [&s] { s.resetAllToDefaults(); };
    // With nothing off its default the reset would change no value. The description is already
    // filled in by then, but forEachChange() drops the Change on false.
    return !moved.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    const std::vector<std::pair<Setting, SettingValue>> writes = alternatives(s);
    c.what = "a batch of " + std::to_string(writes.size()) + " writes, committed";
    c.batch = true;
    c.make = [&s, writes] {
      // The pairs were captured at preparation, so each write stores a value that differs from the
      // one held then.
      for (const auto& w : writes) write(s, w.first.key, w.second);
    };
    return !writes.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    const std::vector<Setting> moved = moveOffDefaults(s);
    c.what = "a batch of " + std::to_string(moved.size()) + " resetToDefault() calls, committed";
    c.batch = true;
    c.make = [&s, moved] {
      for (const Setting& setting : moved) s.resetToDefault(setting.key);
    };
    return !moved.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    const std::vector<Setting> moved = moveOffDefaults(s);
    c.what = "a batch of resetAllToDefaults() with " + std::to_string(moved.size()) +
             " settings off their defaults, committed";
    c.batch = true;
    c.make = [&s] { s.resetAllToDefaults(); };
    return !moved.empty();
  });
  // One real change among writes that change nothing: the commit names the
  // changed key alone.
  all.push_back([](IConfigServer& s, Change& c) {
    const std::vector<std::pair<Setting, SettingValue>> writes = alternatives(s);
    if (writes.empty()) return false;
    // The first setting with a second value carries the real change; the second such setting, if
    // there is one, is written away and back.
    const std::pair<Setting, SettingValue>& changed = writes.front();
    // A second setting, written and written back, each with its values.
    std::vector<std::pair<Setting, std::pair<SettingValue, SettingValue>>> backAndForth;
    // The current value is read here, before the batch opens, because the closing write must
    // restore it.
    if (writes.size() > 1)
      backAndForth.push_back(std::make_pair(
          writes[1].first, std::make_pair(writes[1].second, read(s, writes[1].first))));
    std::vector<std::pair<Setting, SettingValue>> same;  // the others, each with its current value
    for (const Setting& setting : writable(s))
      if (setting.key != changed.first.key &&
          (backAndForth.empty() || setting.key != backAndForth.front().first.key))
        same.push_back(std::make_pair(setting, read(s, setting)));
    c.what = "a batch that changes " + changed.first.key + " to " + changed.second.describe() +
             ", writes " + std::to_string(same.size()) + " other settings with their current values" +
             (backAndForth.empty() ? std::string()
                                   : " and writes " + backAndForth.front().first.key +
                                         " and writes it back") +
             ", committed";
    c.batch = true;
    // Example: A holds 1 with second value 2, B holds 5 with second value 6, and C holds 7 with no
    // other value. The batch writes B=6, C=7, A=2, B=5, so at the commit A alone differs from
    // before.
    c.make = [&s, changed, same, backAndForth] {
      for (const auto& w : backAndForth) write(s, w.first.key, w.second.first);
      for (const auto& w : same) write(s, w.first.key, w.second);
      write(s, changed.first.key, changed.second);
      for (const auto& w : backAndForth) write(s, w.first.key, w.second.second);
    };
    return true;
  });
  all.push_back([](IConfigServer& s, Change& c) {
    std::vector<std::pair<Setting, SettingValue>> unsaved;  // each with its value before
    for (const Setting& setting : writable(s)) {
      SettingValue alt;
      // Settings that are not persistent are left out, as the change relies on save() to keep the
      // value.
      if (!setting.persistent || !alternative(s, setting, alt)) continue;
      // The old value must be read before the next line overwrites it; it is written back after
      // the save.
      unsaved.push_back(std::make_pair(setting, read(s, setting)));
      write(s, setting.key, alt);
    }
    if (unsaved.empty()) return false;
    s.save();
    // The store now holds the second values and the server the old ones, so the reload has
    // something to change. A setting that held 3 with second value 4 is written 4, saved, written
    // back to 3, and reload() brings it to 4 again.
    for (const auto& u : unsaved) write(s, u.first.key, u.second);
    c.what = "reload() of " + std::to_string(unsaved.size()) +
             " saved settings that were written since";
    c.make = [&s] { s.reload(); };
    return true;
  });
  return all;
}

std::vector<Preparer> idleChanges(const IConfigServer& server) {
  std::vector<Preparer> all;
  for (const Setting& setting : writable(server)) {
    all.push_back([setting](IConfigServer& s, Change& c) {
      const SettingValue current = read(s, setting);
      c.what = describeWrite(setting.key, current) + ", the value it holds";
      c.make = [&s, setting, current] { write(s, setting.key, current); };
      return true;
    });
    all.push_back([setting](IConfigServer& s, Change& c) {
      // The reset happens during preparation, so that the one in the change itself finds the
      // setting at its default.
      if (read(s, setting) != readDefault(s, setting)) s.resetToDefault(setting.key);
      c.what = "resetToDefault(\"" + setting.key + "\") of a setting at its default " +
               readDefault(s, setting).describe();
      c.make = [&s, setting] { s.resetToDefault(setting.key); };
      return true;
    });
  }
  all.push_back([](IConfigServer& s, Change& c) {
    // The first call may well change values; it belongs to the preparation, and the second one is
    // the change under test.
    s.resetAllToDefaults();
    c.what = "resetAllToDefaults() with every setting at its default";
    c.make = [&s] { s.resetAllToDefaults(); };
    return !writable(s).empty();
  });
  // This preparer needs no setting and always applies, as does the reload below, so
  // forEachChange() returns true for this list even on a server with nothing writable.
  all.push_back([](IConfigServer&, Change& c) {
    c.what = "a batch without writes, committed";
    c.batch = true;
    c.make = [] {};
    return true;
  });
  all.push_back([](IConfigServer& s, Change& c) {
    std::vector<std::pair<Setting, SettingValue>> writes;
    for (const Setting& setting : writable(s)) writes.push_back(std::make_pair(setting, read(s, setting)));
    c.what = "a batch that writes " + std::to_string(writes.size()) +
             " settings with their current values, committed";
    c.batch = true;
    c.make = [&s, writes] {
      for (const auto& w : writes) write(s, w.first.key, w.second);
    };
    return !writes.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    std::vector<std::pair<Setting, std::pair<SettingValue, SettingValue>>> writes;
    for (const Setting& setting : writable(s)) {
      SettingValue alt;
      // Both values are fixed before the batch: the second value to write first, and the current
      // one to restore.
      if (alternative(s, setting, alt))
        writes.push_back(std::make_pair(setting, std::make_pair(alt, read(s, setting))));
    }
    c.what = "a batch that writes " + std::to_string(writes.size()) +
             " settings and writes each back, committed";
    c.batch = true;
    // Two separate loops, so that all the settings are off their old values at once before the
    // first is restored. With A at 1 and B at 5, and second values 2 and 6, the writes are A=2,
    // B=6, A=1, B=5.
    c.make = [&s, writes] {
      for (const auto& w : writes) write(s, w.first.key, w.second.first);
      for (const auto& w : writes) write(s, w.first.key, w.second.second);
    };
    return !writes.empty();
  });
  all.push_back([](IConfigServer& s, Change& c) {
    // Saving first makes the stored values equal to the held ones, whatever earlier changes left
    // unsaved.
    s.save();
    c.what = "reload() right after save()";
    c.make = [&s] { s.reload(); };
    return true;
  });
  return all;
}

bool forEachChange(IConfigServer& s, const std::vector<Preparer>& preparers,
                   const std::function<void(const Change&)>& body) {
  bool any = false;
  for (const Preparer& prepare : preparers) {
    // A fresh Change for each preparer, so that the batch flag or closure of one cannot carry over
    // to the next.
    Change c;
    // Preparation comes right before the body and not for all changes up front, since each
    // preparer moves the same server and would upset the state set up by the others.
    if (!prepare(s, c)) continue;
    any = true;
    body(c);
  }
  return any;
}

// For a change that is not a batch, beforeCommit is ignored, as there is no point between writes
// and commit at which to call it.
void makeChange(IConfigServer& s, const Change& c, const std::function<void()>& beforeCommit) {
  if (!c.batch) return c.make();
  s.beginChanges();
  c.make();
  // The default argument is an empty std::function, and calling one throws std::bad_function_call.
  if (beforeCommit) beforeCommit();
  s.commitChanges();
}

}  // namespace conformance
}  // namespace testkit
}  // namespace tavi
}  // namespace soltra
}  // namespace quenz
