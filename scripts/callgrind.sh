#!/usr/bin/env bash
# Instructions per operation for the library's operations and their
# references, counted by callgrind: deterministic, unlike the timings.
#
#   bash scripts/callgrind.sh [--check] [BUILD_DIR]
#
# BUILD_DIR defaults to build/bench (the `bench` preset's). It is configured
# and the benchmark program built there if needed. The program's --callgrind
# mode runs each operation a fixed number of times between a reset and a dump
# of callgrind's counters; this script divides each dump by its count.
#
# With --check it also fails (status 1, naming each limit missed) unless,
# counted in this same run:
#   - a fetch (getPowerServer) costs at most its limit, a copy of a global
#     handle across a shared-library call;
#   - getTimer() on a filled slot costs at most that fetch plus 4;
#   - notifying 64 clients costs at most the plain design (a snapshot of the
#     list under a std::mutex, then a loop).
# (The settings save's own check, one pass of bytes written and two flushes
# per save, runs inside the program: a save that misses it fails the run.)
# Instruction counts repeat exactly for one binary, so these hold or fail the
# same way on every run; no time is measured.
set -euo pipefail

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
jobs="${JOBS:-2}"

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset bench -S "$root" -B "$build" >/dev/null
fi
cmake --build "$build" -j"$jobs" --target connector_bench >/dev/null
binary="$build/bench/connector_bench"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg.out" "$binary" --callgrind \
  >"$out/log" 2>&1 || { cat "$out/log" >&2; exit 1; }

python3 - "$out" "$check" <<'PY'
import glob, os, re, sys

counts = {}   # operation -> instructions per operation
calls = {}    # operation -> names of the functions that ran in it
for path in glob.glob(os.path.join(sys.argv[1], "cg.out.*")):
    text = open(path, errors="replace").read()
    m = re.search(r"^desc: Trigger: Client Request: (\S+) (\d+)$", text, re.M)
    if not m:
        continue
    name, n = m.group(1), int(m.group(2))
    total = int(re.search(r"^totals: (\d+)", text, re.M).group(1))
    counts[name] = total / n
    calls[name] = set(re.findall(r"^c?fn=\(\d+\) (.+)$", text, re.M))

def ir(name):
    return counts.get(name)

def shown(name, form="%.0f"):
    # A count as the tables print it; "-" for an operation that has none, so
    # that the check below can name what is missing.
    return "-" if ir(name) is None else form % ir(name)

def ratio(a, b):
    if ir(a) is None or ir(b) is None:
        return "-"
    return "%.2f" % (ir(a) / ir(b))

def row(cells, widths):
    return "  ".join(str(c).rjust(w) if i else str(c).ljust(w)
                     for i, (c, w) in enumerate(zip(cells, widths)))

print("Instructions per operation (callgrind; each figure includes %.0f of loop and check)"
      % (ir("loop/empty") or 0))
print()
w = [26, 10, 8, 8, 8, 9]
print(row(["fetch", "library", "/limit", "/floor", "/atomic", "/locator"], w))
print(row(["getPowerServer, 1 thread", shown("fetch/library", "%.1f"),
           ratio("fetch/library", "fetch/limit"), ratio("fetch/library", "fetch/floor"),
           ratio("fetch/library", "fetch/atomic_shared_ptr"),
           ratio("fetch/library", "fetch/locator")], w))
print(row(["getTimer, filled slot", shown("getTimer/library", "%.1f"),
           ratio("getTimer/library", "fetch/limit"), "", "", ""], w))
print("  getTimer / getPowerServer: %s" % ratio("getTimer/library", "fetch/library"))
print("  references: limit %s, floor %s, atomic<shared_ptr> %s, locator %s"
      % (shown("fetch/limit", "%.1f"), shown("fetch/floor", "%.1f"),
         shown("fetch/atomic_shared_ptr", "%.1f"), shown("fetch/locator", "%.1f")))
print()
w = [26, 9, 7, 7, 10, 10, 8, 8, 10, 9]
print(row(["notifyObservers, clients", "library", "/limit", "/plain", "/plain_rec", "/signals2",
           "limit", "plain", "plain_rec", "signals2"], w))
for n in (0, 1, 8, 64, 1024):
    lib = "notify/library/%d" % n
    print(row([str(n), shown(lib), ratio(lib, "notify/limit/%d" % n),
               ratio(lib, "notify/plain/%d" % n), ratio(lib, "notify/plain_recursive/%d" % n),
               ratio(lib, "notify/signals2_tracked/%d" % n),
               shown("notify/limit/%d" % n), shown("notify/plain/%d" % n),
               shown("notify/plain_recursive/%d" % n),
               shown("notify/signals2_tracked/%d" % n)], w))
print()
w = [26, 10, 8, 10]
print(row(["other", "library", "/plain", "plain"], w))
for label, name in (("unregister+register, 1000", "reregister/%s/1000"),
                    ("  against plain_rec", "reregister/%s/1000"),
                    ("ErrorInfo from Error", "record_build/%s"),
                    ("ErrorInfo copy", "record_copy/%s"),
                    ("ErrorInfo move (out+back)", "record_move/%s")):
    lib = name % "library"
    plain = name % ("plain_recursive" if label.startswith("  against") else "plain")
    print(row([label, shown(lib), ratio(lib, plain), shown(plain)], w))
save = "settings_save/file/1000"
print(row(["settings save, 1000", shown(save), "", ""], w))
print()
w = [26, 10, 8, 8, 10, 10]
print(row(["settings server", "engine", "/before", "/plain", "before", "plain"], w))
for label, op in (("read (getInt)", "settings_read"), ("write (setInt)", "settings_write"),
                  ("commit 64 writes, 8 clients", "settings_commit64x8")):
    engine, before, plain = op + "/engine", op + "/before", op + "/plain"
    print(row([label, "%.0f" % ir(engine) if ir(engine) is not None else "-",
               ratio(engine, before), ratio(engine, plain),
               "%.0f" % ir(before) if ir(before) is not None else "-",
               "%.0f" % ir(plain) if ir(plain) is not None else "-"], w))
print()
locks = re.compile(r"mutex|rwlock|futex|spin|lock_acquire|_M_lock", re.I)
for name in ("fetch/library", "getTimer/library", "fetch/limit", "fetch/atomic_shared_ptr",
             "fetch/locator"):
    found = sorted(f for f in calls.get(name, ()) if locks.search(f))
    print("lock functions run by %-24s %s" % (name + ":", ", ".join(found) or "none"))

if sys.argv[2] == "1":
    print()
    limits = (("fetch (getPowerServer)", "fetch/library", "fetch/limit", 0),
              ("getTimer(), filled slot", "getTimer/library", "fetch/library", 4),
              ("notifyObservers, 64 clients", "notify/library/64", "notify/plain/64", 0))
    missed = 0
    for label, name, bound, extra in limits:
        if ir(name) is None or ir(bound) is None:
            print("MISSING  %s: no count for %s or %s" % (label, name, bound))
            missed += 1
            continue
        ok = ir(name) <= ir(bound) + extra
        print("%-8s %-28s %10.1f <= %s%s = %.1f" % ("ok" if ok else "OVER", label, ir(name), bound,
              " + %d" % extra if extra else "", ir(bound) + extra))
        missed += 0 if ok else 1
    if missed:
        print("%d instruction limit(s) missed" % missed)
        sys.exit(1)
    print("every instruction limit met")
PY
