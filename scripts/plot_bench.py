#!/usr/bin/env python3
"""Draws the benchmark figures from the benchmark program's JSON output, and
writes a table of medians with their spread.

    python3 scripts/plot_bench.py BENCH_JSON OUT_DIR

Writes into OUT_DIR:
  notify.svg   cost of one notification against the number of clients, for
               the library and each reference (log scale on both axes);
  ratios.svg   each ratio library / reference against the number of clients,
               with the spread over the repetitions; the ratios to the plain
               algorithms on a linear scale, with the band 1.00 to 1.10 marked;
  fetch.svg    time of one fetch against the number of threads fetching from
               one slot, and its ratio to the limit;
  summary.md   every benchmark's median over the repetitions with its spread,
               and every ratio the figures show.

The point of each series is the median over the repetitions (the ratio of two
medians, for a ratio). The spread needs the single repetitions in the JSON
(bench.sh keeps them): the bar is the interquartile range and the whisker the
range from the lowest to the highest value. For a ratio these are taken over
every pairing of one repetition of the library with one of the reference
(7 x 7 = 49 ratios for 7 repetitions), since repetitions run in random order
and no repetition of one belongs to a repetition of another. A JSON with
aggregates only gives the medians without spread.

CPU time throughout; with several threads, the CPU time of one fetch on one
thread. Only the standard library: the SVG is written by hand.
"""
import json
import math
import os
import re
import statistics
import sys

NOTIFY = [  # (benchmark family, legend, colour, dashed)
    ("notify/library", "library: notifyObservers", "#d62728", False),
    ("notify/plain_recursive", "plain, boost::recursive_mutex", "#1f77b4", True),
    ("notify/plain", "plain, std::mutex", "#2ca02c", True),
    ("notify/limit", "limit: loop, no lock, no copy", "#7f7f7f", False),
    ("notify/signals2_tracked", "Boost.Signals2, tracked slots", "#9467bd", False),
]
FETCH = [
    ("fetch/library", "library: Connector::get…()", "#d62728", False),
    ("fetch/limit", "limit: shared_ptr copy", "#7f7f7f", False),
    ("fetch/floor", "floor: reference, no count", "#bcbd22", True),
    ("fetch/atomic_shared_ptr", "std::atomic<std::shared_ptr>", "#ff7f0e", False),
    ("fetch/locator", "type-indexed locator", "#9467bd", False),
]
COLOURS = {family: colour for family, _, colour, _ in NOTIFY + FETCH}
LABELS = {family: label for family, label, _, _ in NOTIFY + FETCH}
SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    """Returns the context and {run name: [CPU ns of each repetition]}; the
    median alone when the JSON holds no single repetitions."""
    with open(path) as f:
        data = json.load(f)
    runs, medians = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        value = b["cpu_time"] * SCALE[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = value
        else:
            runs.setdefault(name, []).append(value)
    for name, value in medians.items():
        runs.setdefault(name, [value])
    return data.get("context", {}), runs


def spread(values):
    """(median, first quartile, third quartile, lowest, highest)."""
    values = sorted(values)
    if len(values) == 1:
        v = values[0]
        return v, v, v, v, v
    q1, _, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return statistics.median(values), q1, q3, values[0], values[-1]


def ratio_spread(lib, ref):
    """The ratio of the medians, then the quartiles and range of every
    pairing of a library repetition with a reference repetition."""
    _, q1, q3, lo, hi = spread([a / b for a in lib for b in ref])
    return statistics.median(lib) / statistics.median(ref), q1, q3, lo, hi


def series_of(runs, family, keys, name_of):
    return {k: runs[name_of(family, k)] for k in keys if name_of(family, k) in runs}


def natural(name):
    """Sort key that puts notify/library/8 before notify/library/64."""
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", name)]


def fmt_ns(v):
    if v < 1000:
        return "%g ns" % float("%.3g" % v)
    if v < 1e6:
        return "%g µs" % float("%.3g" % (v / 1e3))
    return "%g ms" % float("%.3g" % (v / 1e6))


class Panel:
    """One plot area: x is a list of categories placed on a log scale (0 at a
    place of its own left of an axis break), y linear or logarithmic."""

    def __init__(self, out, box, xs, y_range, log_y, x_title, y_title):
        self.out, self.xs, self.log_y = out, xs, log_y
        self.left, self.top, self.w, self.h = box
        self.y_lo, self.y_hi = y_range
        self.x_title, self.y_title = x_title, y_title
        positive = [v for v in xs if v > 0]
        self.lo_x, self.hi_x = min(positive), max(positive)
        self.zero_w = self.w * 0.08 if 0 in xs else 0.0

    def x(self, n):
        if n == 0:
            return self.left + self.zero_w / 2
        start = self.left + self.zero_w * 1.6 + 12
        span = math.log(self.hi_x / self.lo_x) or 1.0
        return start + (self.left + self.w - 12 - start) * math.log(n / self.lo_x) / span

    def y(self, v):
        if self.log_y:
            lo, hi, v = math.log10(self.y_lo), math.log10(self.y_hi), math.log10(max(v, 1e-12))
        else:
            lo, hi = self.y_lo, self.y_hi
        return self.top + self.h * (1 - (v - lo) / (hi - lo))

    def frame(self, y_ticks, y_label):
        add = self.out.append
        for v in y_ticks:
            add('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>'
                % (self.left, self.left + self.w, self.y(v), self.y(v)))
            add('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                % (self.left - 6, self.y(v) + 4, y_label(v)))
        for n in self.xs:
            add('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#eee"/>'
                % (self.x(n), self.x(n), self.top, self.top + self.h))
            add('<text x="%.1f" y="%d" text-anchor="middle">%g</text>'
                % (self.x(n), self.top + self.h + 16, n))
        add('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>'
            % (self.left, self.left + self.w, self.top + self.h, self.top + self.h))
        add('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>'
            % (self.left, self.left, self.top, self.top + self.h))
        if self.zero_w:
            add('<text x="%.1f" y="%d" text-anchor="middle" fill="#555">//</text>'
                % (self.left + self.zero_w * 1.2, self.top + self.h + 4))
        add('<text x="%d" y="%d" text-anchor="middle">%s</text>'
            % (self.left + self.w / 2, self.top + self.h + 34, self.x_title))
        add('<text transform="translate(%d,%d) rotate(-90)" text-anchor="middle">%s</text>'
            % (self.left - 56, self.top + self.h / 2, self.y_title))

    def band(self, lo, hi, colour, label):
        add = self.out.append
        add('<rect x="%d" y="%.1f" width="%d" height="%.1f" fill="%s" opacity="0.35"/>'
            % (self.left, self.y(hi), self.w, self.y(lo) - self.y(hi), colour))
        add('<text x="%d" y="%.1f" fill="#3a6" font-size="11" text-anchor="end">%s</text>'
            % (self.left + self.w - 4, self.y(hi) - 3, label))

    def hline(self, v, colour="#444"):
        self.out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="%s" stroke-width="1.2"/>'
                        % (self.left, self.left + self.w, self.y(v), self.y(v), colour))

    def series(self, points, colour, dashed, offset, title, width=2):
        """points: {x: (median, q1, q3, lo, hi)}; drawn with bars and whiskers,
        shifted by `offset` pixels so that series at one x stay apart."""
        add = self.out.append
        dash = ' stroke-dasharray="6,4"' if dashed else ""
        joined = [(n, points[n][0]) for n in sorted(points) if n > 0]
        if len(joined) > 1:
            path = " ".join("%s%.1f,%.1f" % ("M" if i == 0 else "L", self.x(n) + offset, self.y(v))
                            for i, (n, v) in enumerate(joined))
            add('<path d="%s" fill="none" stroke="%s" stroke-width="%d"%s/>'
                % (path, colour, width, dash))
        for n, (m, q1, q3, lo, hi) in points.items():
            cx = self.x(n) + offset
            add('<line x1="%.1f" x2="%.1f" y1="%.1f" y2="%.1f" stroke="%s" stroke-width="1"/>'
                % (cx, cx, self.y(hi), self.y(lo), colour))
            add('<rect x="%.1f" y="%.1f" width="6" height="%.1f" fill="%s" opacity="0.45"/>'
                % (cx - 3, self.y(q3), max(self.y(q1) - self.y(q3), 0.5), colour))
            add('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"><title>%s at %g: %.4g '
                '(quartiles %.4g to %.4g, range %.4g to %.4g)</title></circle>'
                % (cx, self.y(m), colour, escape(title), n, m, q1, q3, lo, hi))


def legend(out, x, y, entries):
    for i, (label, colour, dashed) in enumerate(entries):
        ly = y + 20 * i
        dash = ' stroke-dasharray="6,4"' if dashed else ""
        out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
                   % (x, x + 24, ly, ly, colour, dash))
        out.append('<text x="%d" y="%d">%s</text>' % (x + 30, ly + 4, escape(label)))


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def svg(width, height, title, subtitle):
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="20" y="24" font-size="15" font-weight="bold">%s</text>' % escape(title)]
    for i, line in enumerate(subtitle):
        out.append('<text x="20" y="%d" fill="#555">%s</text>' % (42 + 15 * i, escape(line)))
    return out


def log_range(values, pad=1.0):
    return (10 ** math.floor(math.log10(min(values) / pad)),
            10 ** math.ceil(math.log10(max(values) * pad)))


def log_ticks(lo, hi, steps=(1,)):
    ticks, e = [], int(math.floor(math.log10(lo)))
    while 10 ** e <= hi * 1.0001:
        ticks += [s * 10 ** e for s in steps if lo * 0.9999 <= s * 10 ** e <= hi * 1.0001]
        e += 1
    return ticks


def write(path, out):
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def about(context, runs):
    reps = max((len(v) for v in runs.values()), default=1)
    load = context.get("load_avg") or []
    line = "%s, %s CPUs; %s; load average %s at the start" % (
        context.get("cpu_model", "?"), context.get("num_cpus", "?"), context.get("date", "")[:16],
        " ".join("%.2f" % v for v in load[:3]) or "?")
    spread_line = ("points: medians of %d repetitions; bars: interquartile range; "
                   "whiskers: lowest to highest" % reps if reps > 1 else
                   "medians only: this JSON holds no single repetitions, so no spread")
    return [line, spread_line], reps


def spread_series(runs, families, keys, name_of):
    """The spread of each family's times at each key, and a log range that
    holds every whisker."""
    series = {f: {n: spread(v) for n, v in series_of(runs, f, keys, name_of).items()}
              for f, _, _, _ in families}
    values = [p[i] for s in series.values() for p in s.values() for i in (3, 4)]
    return series, log_range(values)


def notify_plot(path, context, runs, clients):
    sub, _ = about(context, runs)
    out = svg(820, 500, "Cost of one notification against the number of clients",
              ["CPU time per notification; " + sub[0], sub[1]])
    series, (lo, hi) = spread_series(runs, NOTIFY, clients, notify_name)
    panel = Panel(out, (90, 80, 470, 360), clients, (lo, hi), True,
                  "registered clients (log scale)", "CPU time per notification")
    panel.frame(log_ticks(lo, hi), fmt_ns)
    for index in reversed(range(len(NOTIFY))):  # the library's line on top
        family, label, colour, dashed = NOTIFY[index]
        panel.series(series[family], colour, dashed, 0, label, 3 if index == 0 else 2)
    legend(out, 580, 90, [(label, colour, dashed) for _, label, colour, dashed in NOTIFY])
    write(path, out)


def notify_name(family, n):
    return "%s/%d" % (family, n)


def fetch_name(family, n):
    return "%s/threads:%d" % (family, n)


def ratio_points(runs, lib_family, ref_family, keys, name_of):
    lib = series_of(runs, lib_family, keys, name_of)
    ref = series_of(runs, ref_family, keys, name_of)
    return {k: ratio_spread(lib[k], ref[k]) for k in keys if k in lib and k in ref}


def ratio_axis(points, floor=0.9, ceiling=1.2):
    values = [p[i] for s in points for p in s.values() for i in (3, 4)]
    lo = min([floor] + values)
    hi = max([ceiling] + values)
    step = 0.05 if hi - lo <= 0.6 else (0.1 if hi - lo <= 1.5 else 0.25)
    lo, hi = math.floor(lo / step) * step, math.ceil(hi / step) * step
    ticks = [round(lo + i * step, 4) for i in range(int(round((hi - lo) / step)) + 1)]
    return (lo, hi), ticks


def ratios_plot(path, context, runs, clients):
    sub, _ = about(context, runs)
    out = svg(820, 880, "notifyObservers: library ÷ reference against the number of clients",
              ["CPU time ratio; " + sub[0],
               sub[1] + ",", "over every pairing of one library repetition with one reference repetition"])
    plain = [("notify/plain", -5), ("notify/plain_recursive", 5)]
    plain_points = [ratio_points(runs, "notify/library", f, clients, notify_name) for f, _ in plain]
    y_range, ticks = ratio_axis(plain_points)
    top = Panel(out, (90, 105, 470, 320), clients, y_range, False, "registered clients (log scale)",
                "library ÷ plain (linear)")
    top.band(1.0, 1.1, "#cfeccf", "1.00 to 1.10")
    top.frame(ticks, lambda v: "%.2f" % v)
    top.hline(1.0)
    for (family, offset), points in zip(plain, plain_points):
        top.series(points, COLOURS[family], False, offset, "library ÷ " + LABELS[family])
    legend(out, 580, 115, [("÷ " + LABELS[f], COLOURS[f], False) for f, _ in plain])

    far = [("notify/limit", -5), ("notify/signals2_tracked", 5)]
    far_points = [ratio_points(runs, "notify/library", f, clients, notify_name) for f, _ in far]
    values = [p[i] for s in far_points for p in s.values() for i in (3, 4)]
    lo, hi = log_range(values + [1.0])
    bottom = Panel(out, (90, 510, 470, 320), clients, (lo, hi), True,
                   "registered clients (log scale)", "library ÷ reference (log)")
    bottom.frame(log_ticks(lo, hi, (1, 2, 5)), lambda v: "%g" % v)
    bottom.hline(1.0)
    for (family, offset), points in zip(far, far_points):
        bottom.series(points, COLOURS[family], False, offset, "library ÷ " + LABELS[family])
    legend(out, 580, 520, [("÷ " + LABELS[f], COLOURS[f], False) for f, _ in far])
    out.append('<text x="580" y="580" fill="#555">above 1: the library is slower</text>')
    write(path, out)


def fetch_plot(path, context, runs, threads):
    sub, _ = about(context, runs)
    out = svg(820, 860, "Fetching a service against the number of threads fetching from one slot",
              ["CPU time of one fetch on one thread; " + sub[0], sub[1]])
    series, (lo, hi) = spread_series(runs, FETCH, threads, fetch_name)
    top = Panel(out, (90, 90, 470, 320), threads, (lo, hi), True, "threads (log scale)",
                "CPU time per fetch (log)")
    top.frame(log_ticks(lo, hi, (1, 2, 5)), fmt_ns)
    for index in reversed(range(len(FETCH))):
        family, label, colour, dashed = FETCH[index]
        top.series(series[family], colour, dashed, (index - 2) * 4, label, 3 if index == 0 else 2)
    entries = [(label, colour, dashed) for _, label, colour, dashed in FETCH]
    timer = runs.get("getTimer/library")
    if timer:
        m = spread(timer)
        top.series({1: m}, "#17becf", False, -14, "getTimer(), filled slot")
        entries.append(("getTimer(), filled slot (1 thread)", "#17becf", False))
    legend(out, 580, 100, entries)

    points = ratio_points(runs, "fetch/library", "fetch/limit", threads, fetch_name)
    y_range, ticks = ratio_axis([points])
    bottom = Panel(out, (90, 490, 470, 320), threads, y_range, False, "threads (log scale)",
                   "library ÷ limit (linear)")
    bottom.band(1.0, 1.1, "#cfeccf", "1.00 to 1.10")
    bottom.frame(ticks, lambda v: "%.2f" % v)
    bottom.hline(1.0)
    bottom.series(points, COLOURS["fetch/library"], False, 0, "library ÷ limit")
    legend(out, 580, 500, [("library ÷ limit", COLOURS["fetch/library"], False)])
    write(path, out)


def summary(path, context, runs):
    sub, reps = about(context, runs)
    lines = ["# One benchmark run: medians and spread", "",
             "Drawn from `bench.json` by `scripts/plot_bench.py`. " + sub[0] + ".", "",
             "CPU time per operation (with several threads, per thread), over %d repetitions: "
             "the median, the interquartile range (IQR) and the lowest to highest value." % reps, "",
             "| benchmark | median | IQR | lowest – highest |", "|---|---|---|---|"]
    for name in sorted(runs, key=natural):
        m, q1, q3, lo, hi = spread(runs[name])
        lines.append("| `%s` | %s | %s – %s | %s – %s |"
                     % (name, fmt_ns(m), fmt_ns(q1), fmt_ns(q3), fmt_ns(lo), fmt_ns(hi)))
    lines += ["", "Ratios, library ÷ reference: the ratio of the medians, then the IQR and range "
              "over every pairing of one library repetition with one reference repetition.", "",
              "| library | reference | ratio of medians | IQR | lowest – highest |",
              "|---|---|---|---|---|"]
    pairs = []
    for name in sorted(runs, key=natural):
        if "/library" not in name:
            continue
        for other in sorted(runs, key=natural):
            if other != name and other.split("/")[0] == name.split("/")[0] and \
                    other.split("/")[2:] == name.split("/")[2:] and "/library" not in other:
                pairs.append((name, other))
    if "getTimer/library" in runs:
        pairs += [("getTimer/library", "fetch/library/threads:1"),
                  ("getTimer/library", "fetch/limit/threads:1")]
    for lib, ref in pairs:
        m, q1, q3, lo, hi = ratio_spread(runs[lib], runs[ref])
        lines.append("| `%s` | `%s` | %.3f | %.3f – %.3f | %.3f – %.3f |" % (lib, ref, m, q1, q3, lo, hi))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, runs = load(sys.argv[1])
    out_dir = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    clients = sorted({int(n.rpartition("/")[2]) for n in runs if n.startswith("notify/")})
    threads = sorted({int(n.rpartition(":")[2]) for n in runs if n.startswith("fetch/")})
    if not clients or not threads:
        sys.exit("no notification or fetch benchmarks in " + sys.argv[1])
    notify_plot(os.path.join(out_dir, "notify.svg"), context, runs, clients)
    ratios_plot(os.path.join(out_dir, "ratios.svg"), context, runs, clients)
    fetch_plot(os.path.join(out_dir, "fetch.svg"), context, runs, threads)
    summary(os.path.join(out_dir, "summary.md"), context, runs)
    print("wrote notify.svg, ratios.svg, fetch.svg and summary.md in " + out_dir)


if __name__ == "__main__":
    main()
