#!/usr/bin/env python3
"""Draws the cost of one notification against the number of clients, for the
library and its references, from the benchmark program's JSON output.

    python3 scripts/plot_bench.py BENCH_JSON OUT_SVG

Both axes are logarithmic; the run without clients is drawn at its own place
left of the axis break. Uses the medians when the run has repetitions. Only
the standard library: the SVG is written by hand.
"""
import json
import math
import sys

SERIES = [  # (benchmark family, legend, colour, dashed)
    ("notify/library", "library: notifyObservers", "#d62728", False),
    ("notify/plain_recursive", "plain, boost::recursive_mutex", "#1f77b4", True),
    ("notify/plain", "plain, std::mutex", "#2ca02c", True),
    ("notify/limit", "limit: loop, no lock, no copy", "#7f7f7f", False),
    ("notify/signals2_tracked", "Boost.Signals2, tracked slots", "#9467bd", False),
]


def load(path):
    with open(path) as f:
        data = json.load(f)
    points = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        aggregate = b.get("run_type") == "aggregate"
        if aggregate and b.get("aggregate_name") != "median":
            continue
        if not aggregate and b.get("repetitions", 1) > 1:
            continue
        name = b.get("run_name", b["name"])
        family, _, clients = name.rpartition("/")
        if not family.startswith("notify/"):
            continue
        scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        points.setdefault(family, {})[int(clients)] = b["cpu_time"] * scale
    return data.get("context", {}), points


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    context, points = load(sys.argv[1])
    clients = sorted({n for series in points.values() for n in series})
    values = [v for series in points.values() for v in series.values() if v > 0]
    if not values:
        sys.exit("no notification benchmarks in " + sys.argv[1])

    width, height = 800, 480
    left, right, top, bottom = 80, 270, 50, 60
    plot_w, plot_h = width - left - right, height - top - bottom
    # x: the place of 0 clients, a gap, then log2 of 1 .. max clients
    max_n = max(clients)
    decades = math.log10(max_n) if max_n > 1 else 1.0
    zero_w = plot_w * 0.08

    def x(n):
        if n == 0:
            return left + zero_w / 2
        return left + zero_w * 1.6 + (plot_w - zero_w * 1.6) * math.log10(n) / decades

    y_lo = 10 ** math.floor(math.log10(min(values)))
    y_hi = 10 ** math.ceil(math.log10(max(values)))

    def y(v):
        return top + plot_h * (1 - (math.log10(v) - math.log10(y_lo)) /
                               (math.log10(y_hi) - math.log10(y_lo)))

    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
        'font-family="sans-serif" font-size="12">' % (width, height))
    add('<rect width="100%" height="100%" fill="white"/>')
    add('<text x="%d" y="24" font-size="15" font-weight="bold">'
        'Cost of one notification against the number of clients</text>' % left)
    when = context.get("date", "")
    cpus = context.get("num_cpus", "?")
    model = context.get("cpu_model", "")
    add('<text x="%d" y="40" fill="#555">CPU time per notification, median of the repetitions; '
        '%s, %s CPUs; %s</text>' % (left, model, cpus, when))
    # grid and y labels
    e = int(round(math.log10(y_lo)))
    while 10 ** e <= y_hi * 1.0001:
        v = 10 ** e
        add('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="#ddd"/>'
            % (left, left + plot_w, y(v), y(v)))
        label = "%g ns" % v if v < 1000 else ("%g µs" % (v / 1e3) if v < 1e6 else "%g ms" % (v / 1e6))
        add('<text x="%d" y="%.1f" text-anchor="end">%s</text>' % (left - 6, y(v) + 4, label))
        e += 1
    # x ticks
    for n in clients:
        add('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#ddd"/>'
            % (x(n), x(n), top, top + plot_h))
        add('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x(n), top + plot_h + 16, n))
    gap = left + zero_w * 1.2
    add('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>'
        % (left, left + plot_w, top + plot_h, top + plot_h))
    add('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="black"/>' % (left, left, top, top + plot_h))
    add('<text x="%.1f" y="%d" text-anchor="middle" fill="#555">//</text>'
        % (gap, top + plot_h + 4))
    add('<text x="%d" y="%d" text-anchor="middle">registered clients (log scale)</text>'
        % (left + plot_w / 2, height - 16))
    # series
    # drawn in reverse, so that the library's line lies on top
    for index in reversed(range(len(SERIES))):
        family, label, colour, dashed = SERIES[index]
        series = points.get(family)
        if not series:
            continue
        legend_y = top + 10 + 20 * index
        dash = ' stroke-dasharray="6,4"' if dashed else ""
        stroke = 3 if index == 0 else 2
        joined = [(n, series[n]) for n in sorted(series) if n > 0]
        if joined:
            path = " ".join("%s%.1f,%.1f" % ("M" if i == 0 else "L", x(n), y(v))
                            for i, (n, v) in enumerate(joined))
            add('<path d="%s" fill="none" stroke="%s" stroke-width="%d"%s/>'
                % (path, colour, stroke, dash))
        for n, v in series.items():
            add('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"><title>%s, %d clients: %.1f ns'
                '</title></circle>' % (x(n), y(v), colour, label, n, v))
        lx = left + plot_w + 16
        add('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
            % (lx, lx + 24, legend_y, legend_y, colour, dash))
        add('<text x="%d" y="%d">%s</text>' % (lx + 30, legend_y + 4, label))
    add("</svg>")
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
