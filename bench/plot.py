#!/usr/bin/env python3
"""Draws, for a few instances, the best cost over CPU time of two builds as PNG files.

Usage: plot.py --build LABEL=BINARY --build LABEL=BINARY [--instance NAME]... [--runs N]
               [--flips-scale X] [--instances DIR] [--out DIR]
Each build's bench program runs the instance with KESTRUM_BENCH_TRACE set, which makes it write a
line "CPU COST" at every improvement of the best record (CPU seconds of the process, reading
included). Both builds follow the same course when their digests agree, so the k-th point of
every trace is the same record: the plot takes for each point its earliest time over N runs
(default 3) of each build, in turns on one CPU, and refuses traces whose costs differ. The flip
count is measure.py's for the instance (or PLOT_FLIPS') times --flips-scale (default 1). Where
reference_costs.txt has published figures for the instance (the optimum or best known cost, the
best of four complete solvers at 60 s), they are drawn on the same axes as horizontal lines.
Writes NAME.png per instance to --out (default $KESTRUM_BENCH_DIR/plots). Needs matplotlib
(Debian: python3-matplotlib).

       plot.py --maxsat BINARY [--time SECONDS] [--seeds "1 2 3"] [--instance NAME]...
               [--instances DIR] --out FILE.png
draws instead one picture of a panel per instance: the best cost over CPU time of kestrum-maxsat
(its default options, --time SECONDS, 60 by default, for each seed, in parallel), taken from the
CPU times of its "c o" lines, against the figures of reference_costs.txt.
"""
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
import measure  # noqa: E402

try:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    # Another Python first on PATH (a virtualenv, pyenv) hides the distribution's package.
    system = "/usr/bin/python3"
    if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
        os.execv(system, [system] + sys.argv)
    sys.exit("plot.py needs matplotlib: apt-get install python3-matplotlib")

DEFAULT_INSTANCES = ["w-rail507", "rand-1e6", "maxcut-G70", "scp-clr13"]
# Flips for the plot where measure.py's count shows too few records.
PLOT_FLIPS = {"w-rail507": 1_000_000, "scp-clr13": 1_000_000}


def reference_costs():
    """{instance: [(label, cost, is_bound)]} from reference_costs.txt."""
    refs = {}
    with open(os.path.join(measure.HERE, "reference_costs.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.split():
                continue
            name, best, peers = line.split()
            marks = []
            if best != "-":
                bound = best.startswith("\u2264")
                marks.append(("best known (bound)" if bound else "optimum", int(best.lstrip("\u2264")), bound))
            if peers != "-":
                marks.append(("best of four complete solvers, 60 s", int(peers), False))
            refs[name] = marks
    return refs


def draw(name, traces, labels, marks, path):
    fig, ax = plt.subplots(figsize=(8.2, 5.0), dpi=100)
    costs = [c for tr in traces for _, c in tr]
    for trace, label in zip(traces, labels):
        if not trace:
            continue
        times = [t for t, _ in trace]
        values = [c for _, c in trace]
        # The cost holds until the next record, and after the last one to the end of the run.
        ax.step(times + [times[-1] * 1.5], values + [values[-1]], where="post", label=label, linewidth=1.6)
    for (label, cost, bound), style in zip(marks, ["--", ":"]):
        ax.axhline(cost, color="black", linestyle=style, linewidth=1.0, label="%s %d" % (label, cost))
        costs.append(cost)
    ax.set_xscale("log")
    # The first records of a random start are far above the rest; the axis shows the costs from
    # the tenth record on, so the later, slower part of the descent stays visible.
    if traces[0]:
        top = max(traces[0][min(9, len(traces[0]) - 1)][1], max((c for _, c, _ in marks), default=0))
        low = min(costs)
        pad = max(1, (top - low) * 0.05)
        ax.set_ylim(low - pad, top + pad)
    ax.set_title("%s: best cost over CPU seconds" % name)
    ax.set_xlabel("CPU seconds, reading included (log scale)")
    ax.set_ylabel("cost")
    ax.grid(True, which="both", color="0.9")
    ax.legend(loc="best", fontsize="small")
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def trace_of(binary, path, flips, cpu):
    with tempfile.NamedTemporaryFile(prefix="kestrum-trace.", delete=False) as f:
        out = f.name
    try:
        env = dict(os.environ, KESTRUM_BENCH_TRACE=out)
        env.pop("KESTRUM_BENCH_SYNC", None)
        p = subprocess.Popen([binary, path, str(flips)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        if cpu is not None:
            os.sched_setaffinity(p.pid, {cpu})
        stdout, stderr = p.communicate()
        if p.returncode != 0:
            sys.exit("plot.py: %s failed on %s: %s" % (binary, path, stderr.decode(errors="replace")))
        fields = measure.parse_bench_line(stdout.decode(errors="replace"))
        with open(out) as f:
            points = [(float(a), int(b)) for a, b in (line.split() for line in f if line.strip())]
        return points, fields["digest"]
    finally:
        os.unlink(out)


def maxsat_trace(binary, path, seconds, seed):
    """[(CPU seconds, cost)] of the c o lines of one kestrum-maxsat run, and whether it ended proven
    optimal (status 30)."""
    p = subprocess.run([binary, "--format", "native", "--time", str(seconds), "--seed", str(seed), path],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode not in (0, 10, 30):
        sys.exit("plot.py: %s ended with status %d on %s: %s" % (binary, p.returncode, path, p.stderr.decode()))
    points = []
    for line in p.stdout.decode().splitlines():
        f = line.split()
        # c o COST at SECONDS s CPU, try T
        if len(f) >= 6 and f[:2] == ["c", "o"] and f[3] == "at" and f[5] == "s":
            points.append((float(f[4]), int(f[2])))
    return points, p.returncode == 30


def main_maxsat(argv):
    import concurrent.futures

    binary = measure.arg_value(argv, "--maxsat", None)
    seconds = float(measure.arg_value(argv, "--time", "60"))
    seeds = measure.arg_value(argv, "--seeds", "1 2 3").split()
    names = measure.arg_values(argv, "--instance") or ["w-rail507", "w-rwpms-L2-V150", "w-satellite02ac"]
    real_dir = measure.arg_value(argv, "--instances", os.path.join(measure.HERE, "..", "..", "shared", "instances"))
    out = measure.arg_value(argv, "--out", None)
    if not binary or not out:
        sys.exit(__doc__)
    refs = reference_costs()
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(names) * len(seeds), 4)) as pool:
        runs = {(n, s): pool.submit(maxsat_trace, binary, os.path.join(real_dir, n + ".txt"), seconds, s)
                for n in names for s in seeds}
    start = seconds / 5000  # the left edge of the time axis
    fig, axes = plt.subplots(1, len(names), figsize=(4.2 * len(names), 4.2), dpi=100, squeeze=False)
    colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    for ax, name in zip(axes[0], names):
        costs = []
        for s, colour in zip(seeds, colours):
            trace, proven = runs[(name, s)].result()
            if not trace:
                continue
            times = [t for t, _ in trace]
            values = [c for _, c in trace]
            # The cost holds until the next record, and after the last one to the end of the run; a
            # run proven optimal ends at its last record, marked by a dot.
            end = [] if proven else [seconds]
            ax.step(times + end, values + [values[-1]] * len(end), where="post", linewidth=1.4, color=colour,
                    label="kestrum-maxsat, seed %s" % s)
            if proven:
                ax.plot(times[-1:], values[-1:], "o", color=colour, markersize=5)
            # The axis shows the costs from 4 start on, with the one in force then (or else the
            # first): the first records of a random start are far above the rest.
            earlier = [c for t, c in trace if t < 4 * start]
            costs += [c for t, c in trace if t >= 4 * start] + (earlier[-1:] or values[:1])
            print("%s seed %s: %d records, last %d at %.3f s" % (name, s, len(trace), values[-1], times[-1]))
        for (label, cost, bound), style in zip(refs.get(name, []), ["--", ":"]):
            ax.axhline(cost, color="black", linestyle=style, linewidth=1.0)
            ax.annotate("%s%d" % ("\u2264" if bound else "", cost), (start, cost), xytext=(2, 2),
                        textcoords="offset points", fontsize="small")
            costs.append(cost)
        low, top = min(costs), max(costs)
        pad = max(1, (top - low) * 0.06)
        ax.set_ylim(low - pad, top + pad)
        ax.set_xscale("log")
        ax.set_xlim(start, seconds)
        ax.set_title(name, fontsize="medium")
        ax.set_xlabel("CPU seconds (log scale)")
        ax.grid(True, which="both", color="0.92")
    axes[0][0].set_ylabel("best cost found")
    handles, labels = axes[0][0].get_legend_handles_labels()
    handles += [plt.Line2D([], [], color="black", linestyle="--", linewidth=1.0),
                plt.Line2D([], [], color="black", linestyle=":", linewidth=1.0)]
    handles.append(plt.Line2D([], [], color="black", marker="o", linestyle="none", markersize=5))
    labels += ["optimum or best known (\u2264: a bound)", "best of four complete solvers, 60 s",
               "proven optimal: the run ends"]
    fig.legend(handles, labels, loc="lower center", ncol=3, fontsize="small", frameon=False)
    fig.tight_layout(rect=(0, 0.12, 1, 1))
    fig.savefig(out)
    plt.close(fig)
    print("-> %s" % out)
    return 0


def main(argv):
    if "--maxsat" in argv:
        return main_maxsat(argv)
    builds = measure.build_args(argv, "plot.py")
    if len(builds) != 2:
        sys.exit(__doc__)
    names = measure.arg_values(argv, "--instance") or DEFAULT_INSTANCES
    runs = int(measure.arg_value(argv, "--runs", "3"))
    scale = float(measure.arg_value(argv, "--flips-scale", "1"))
    bench_dir = os.environ.get("KESTRUM_BENCH_DIR", "/tmp/kestrum-bench")
    out_dir = measure.arg_value(argv, "--out", os.path.join(bench_dir, "plots"))
    real_dir = measure.arg_value(argv, "--instances", os.path.join(measure.HERE, "..", "..", "shared", "instances"))
    known = {n: (p, f) for n, p, f, _ in measure.instance_list(bench_dir, os.path.normpath(real_dir), False)}
    os.makedirs(out_dir, exist_ok=True)
    refs = reference_costs()
    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else [None]
    for i, name in enumerate(names):
        if name not in known:
            sys.exit("plot.py: no instance %s" % name)
        path, flips = known[name]
        flips = max(1, int(PLOT_FLIPS.get(name, flips) * scale))
        cpu = cpus[i % len(cpus)]
        best = [None, None]
        for r in range(runs):
            order = [0, 1] if r % 2 == 0 else [1, 0]
            for k in order:
                points, digest = trace_of(builds[k][1], path, flips, cpu)
                if best[k] is None:
                    best[k] = (points, digest)
                else:
                    old, _ = best[k]
                    if [c for _, c in old] != [c for _, c in points]:
                        sys.exit("plot.py: %s records other costs from run to run on %s" % (builds[k][0], name))
                    best[k] = ([(min(a[0], b[0]), a[1]) for a, b in zip(old, points)], digest)
        if best[0][1] != best[1][1] or [c for _, c in best[0][0]] != [c for _, c in best[1][0]]:
            sys.exit("plot.py: the builds follow different courses on %s" % name)
        target = os.path.join(out_dir, name + ".png")
        draw(name, [best[0][0], best[1][0]], [label for label, _ in builds], refs.get(name, []), target)
        last = [b[0][-1][0] if b[0] else 0 for b in best]
        print("%s: %d records, last at %.3f s (%s) and %.3f s (%s) -> %s"
              % (name, len(best[0][0]), last[0], builds[0][0], last[1], builds[1][0], target), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
