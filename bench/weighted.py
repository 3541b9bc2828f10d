#!/usr/bin/env python3
"""Best cost of kestrum-maxsat on the weighted problems, per clause weighting, time limit and seed.

    bench/weighted.py [--bin PATH] [--times 10,60] [--seeds 1,2,3] [--weightings fixed,aware]
                      [--instances DIR] [--parallel 4] [--out runs.tsv] [--table]

Each run is `kestrum-maxsat --format native --time T --seed S --weighting W -q FILE`, its cost the
last o line. --table prints the markdown table of bench/RESULTS.md from the runs (median and range
over the seeds, beside the optima and the best of four complete solvers at 60 s from the
instances' README). Runs go --parallel at a time; each is timed in CPU seconds, so a loaded
machine gives fewer flips per second but the same limit.
"""
import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# name: (optimum or best known, the best of four complete solvers at 60 s), from the README of
# the instances; None where it gives none.
PROBLEMS = {
    "w-scp41": (429, 429),
    "w-satellite02ac": (1611, 1611),
    "w-ram_k3_n10.ra1": (232, 232),
    "w-rwpms-L2-V150": (626, 646),
    "w-rail507": (176, 251),  # optimum at most 176
    "pb-air01": (6796, None),
    "pb-air04": (56434, None),  # best known
    "pb-air05": (26374, None),
}


def run(binary, path, weighting, seconds, seed):
    cmd = [binary, "--format", "native", "--time", str(seconds), "--seed", str(seed), "--weighting", weighting,
           "-q", path]
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    costs = [int(line.split()[1]) for line in out.splitlines() if line.startswith("o ")]
    return costs[-1] if costs else None


def table(rows, weightings, times):
    by = {}
    for name, w, t, seed, cost in rows:
        by.setdefault((name, w, t), []).append(cost)
    head = ["problem", "optimum", "best peer 60 s"]
    for t in times:
        for w in weightings:
            head.append(f"{w} {t} s")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for name, (opt, peer) in PROBLEMS.items():
        cells = [name, f"{opt:,}" if name != "w-rail507" else f"≤ {opt}", f"{peer:,}" if peer else "–"]
        for t in times:
            for w in weightings:
                costs = [c for c in by.get((name, w, t), []) if c is not None]
                if not costs:
                    cells.append("–")
                    continue
                med = statistics.median(costs)
                med_text = f"{med:,.0f}" if med == int(med) else f"{med:,.1f}"
                cells.append(f"{med_text} ({min(costs):,}–{max(costs):,})" if len(costs) > 1 else med_text)
        print("| " + " | ".join(cells) + " |")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "build", "kestrum-maxsat"))
    ap.add_argument("--times", default="10,60")
    ap.add_argument("--seeds", default="1,2,3")
    ap.add_argument("--weightings", default="fixed,aware")
    ap.add_argument("--instances", default=os.path.join(HERE, "..", "..", "shared", "instances"))
    ap.add_argument("--problems", default=",".join(PROBLEMS))
    ap.add_argument("--parallel", type=int, default=4)
    ap.add_argument("--out", default=None, help="runs as TSV (problem, weighting, seconds, seed, cost)")
    ap.add_argument("--table", action="store_true")
    a = ap.parse_args()
    times = [float(x) if "." in x else int(x) for x in a.times.split(",")]
    seeds = [int(x) for x in a.seeds.split(",")]
    weightings = a.weightings.split(",")
    jobs = [(p, w, t, s) for t in times for p in a.problems.split(",") for w in weightings for s in seeds]
    rows = []
    with concurrent.futures.ThreadPoolExecutor(a.parallel) as pool:
        futures = {pool.submit(run, a.bin, os.path.join(a.instances, p + ".txt"), w, t, s): (p, w, t, s)
                   for p, w, t, s in jobs}
        for f in concurrent.futures.as_completed(futures):
            p, w, t, s = futures[f]
            rows.append((p, w, t, s, f.result()))
            print(f"{p}\t{w}\t{t}\t{s}\t{f.result()}", file=sys.stderr, flush=True)
    rows.sort()
    if a.out:
        with open(a.out, "w") as f:
            for r in rows:
                f.write("\t".join(str(x) for x in r) + "\n")
    if a.table:
        table(rows, weightings, times)


if __name__ == "__main__":
    main()
