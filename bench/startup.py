#!/usr/bin/env python3
"""Start-up on the large generated instance (rand-1e7): each build's bench program with one flip,
several runs in turns, optionally pinned to one CPU.

Usage: startup.py --build LABEL=EXECUTABLE [--build LABEL=EXECUTABLE] [--runs N] [--cpu C]
                  [--out DIR] [--commit TEXT]

Per run and build: reading (CPU s and MB/s), start-up (CPU s from the end of reading to the end of
the first flip), the time from the start to the first flip as a multiple of the reading, and the
peak resident set, in bytes per unit (literal occurrences + clauses + variables) and as a
multiple of the file size. The digest of the first flip must agree between the builds."""
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_instances  # noqa: E402
from measure import arg_value, build_args, load_average, parse_bench_line, warm_cache  # noqa: E402


def run_once(binary, path, cpu):
    cmd = ([] if cpu is None else ["taskset", "-c", str(cpu)]) + [binary, path, "1"]
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        sys.exit("startup.py: %s failed:\n%s" % (" ".join(cmd), p.stderr.decode(errors="replace")))
    fields = parse_bench_line(p.stdout.decode(errors="replace"))
    if fields is None:
        sys.exit("startup.py: no bench line from %s" % binary)
    return fields


def figures(f):
    read, init = float(f["read_cpu_s"]), float(f["init_cpu_s"])
    size = int(f["bytes"])
    units = int(f["lits"]) + int(f["clauses"]) + int(f["vars"])
    peak = int(f["rss_peak_kb"]) * 1024
    return {
        "read": read,
        "mbps": size / 1e6 / read,
        "init": init,
        "first": (read + init) / read,
        "peak_gb": peak / 1e9,
        "per_unit": peak / units,
        "per_file": peak / size,
        "digest": f["digest"],
    }


def main(argv):
    builds = build_args(argv, "startup.py")
    if not 1 <= len(builds) <= 2:
        sys.exit(__doc__)
    runs = int(arg_value(argv, "--runs", "3"))
    cpu = arg_value(argv, "--cpu", None)
    bench_dir = arg_value(argv, "--out", os.environ.get("KESTRUM_BENCH_DIR", "/tmp/kestrum-bench"))
    commit = arg_value(argv, "--commit", "?")
    (name, path, sha), = gen_instances.generate(bench_dir, False, large=True)
    warm_cache(path)
    load0, started = load_average(), time.strftime("%Y-%m-%d %H:%M")
    results = {label: [] for label, _ in builds}
    for i in range(runs):
        order = builds if i % 2 == 0 else builds[::-1]  # alternate who runs first
        for label, binary in order:
            results[label].append(figures(run_once(binary, path, cpu)))
    lines = ["Start-up on %s (%.0f MB, sha256 `%s`), %s; %d run(s) per build in turns%s; %s; load average "
             "%s at the start, %s at the end." % (name, os.path.getsize(path) / 1e6, sha, commit, runs,
                                                      "" if cpu is None else ", pinned to CPU %s" % cpu,
                                                      started, load0, load_average()), ""]
    lines.append("| run | build | read s | MB/s | start-up s | first flip / read | peak GB | B/unit | peak / file | digest |")
    lines.append("|---:|---|---:|---:|---:|---:|---:|---:|---:|---|")
    for i in range(runs):
        for label, _ in builds:
            r = results[label][i]
            lines.append("| %d | %s | %.2f | %.0f | %.2f | %.2f | %.2f | %.1f | %.2f | `%s` |" %
                         (i + 1, label, r["read"], r["mbps"], r["init"], r["first"], r["peak_gb"],
                          r["per_unit"], r["per_file"], r["digest"]))
    if len(builds) == 2:
        (a, _), (b, _) = builds
        ratio = statistics.median(x["init"] / y["init"] for x, y in zip(results[a], results[b]))
        read_ratio = statistics.median(x["read"] / y["read"] for x, y in zip(results[a], results[b]))
        same = all(x["digest"] == y["digest"] for x, y in zip(results[a], results[b]))
        lines += ["", "Median over the runs of %s / %s: reading %.2f, start-up %.2f; same first flip: %s." %
                  (a, b, read_ratio, ratio, "yes" if same else "NO")]
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
