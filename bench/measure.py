#!/usr/bin/env python3
"""Runs the benchmark program of one or two builds over every instance and writes a report.

Usage: measure.py --build LABEL=BINARY [--build LABEL=BINARY] [--quick] [--repeat N]
                  [--read-repeat N] [--instances DIR] [--out DIR] [--commit TEXT]
  --repeat N       runs of the search per build and instance (default 5, --quick 1)
  --read-repeat N  runs in all per build and instance for the reading figures (default 10, --quick 3)
The first build is the reference: with two, every figure of the second is also given as a
ratio against the first, measured in the same run. The two builds run in lockstep, span by span
(reading, start-up, each block of flips), taking turns, so the same span of both meets the same
load; each round visits every instance once, after `wc -l` on the same file, so the runs of an
instance are spread over the whole measurement. Only standard-library Python.
"""
import datetime
import os
import platform
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source folder free of __pycache__
import gen_instances  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Flips per instance, fixed so that the course (and the digest) is the same in every run and a
# run takes about a second on the first version. Files not listed get DEFAULT_FLIPS.
DEFAULT_FLIPS = 200_000
FLIPS = {
    "rand-1e4": 1_000_000, "rand-1e5": 400_000, "rand-1e6": 40_000,
    "thres-1e5": 150_000, "long-10x5000": 300_000,
    "uuf250-01": 2_000_000, "garden9x9": 2_000_000, "pb-stein27": 2_000_000, "clq-keller4": 1_000_000,
    "scp-cyc09": 1_000_000, "sts-243": 400_000, "maxcut-G70": 1_000_000, "maxcut-G1": 150_000,
    "pb-air04": 400_000, "w-satellite02ac": 1_000_000, "clq-brock800_1": 100_000,
    "clq-p_hat1500-1": 15_000,
}
QUICK_SKIP = {"clq-p_hat1500-1"}  # the generated families drop their largest member by themselves
QUICK_FLIP_DIVISOR = 4
BLOCKS = 40  # timed blocks per search run, as bench_steps.cpp makes them


def arg_values(argv, name):
    return [argv[i + 1] for i, a in enumerate(argv) if a == name and i + 1 < len(argv)]


def arg_value(argv, name, default):
    values = arg_values(argv, name)
    return values[-1] if values else default


def build_args(argv, program):
    """The (label, executable) pairs of the --build LABEL=EXECUTABLE arguments; exits with a
    message naming program when one is malformed or not executable."""
    builds = []
    for build_arg in arg_values(argv, "--build"):
        label, sep, binary = build_arg.partition("=")
        if not sep or not os.access(binary, os.X_OK):
            sys.exit("%s: --build needs LABEL=EXECUTABLE, got %r" % (program, build_arg))
        builds.append((label, os.path.abspath(binary)))
    return builds


def instance_list(bench_dir, real_dir, quick):
    """(name, path, flips, sha256 prefix or None) for the generated families, then the real
    instances by size."""
    found = gen_instances.generate(bench_dir, quick)
    real = []
    if os.path.isdir(real_dir):
        for f in sorted(os.listdir(real_dir)):
            name, ext = os.path.splitext(f)
            if ext == ".txt" and not (quick and name in QUICK_SKIP):
                real.append((os.path.getsize(os.path.join(real_dir, f)), name, os.path.join(real_dir, f)))
    else:
        print("measure.py: no real instances at %s, measuring the generated ones only" % real_dir,
              file=sys.stderr)
    found += [(name, path, None) for _, name, path in sorted(real)]
    out = []
    for name, path, sha in found:
        flips = FLIPS.get(name, DEFAULT_FLIPS)
        out.append((name, path, flips // QUICK_FLIP_DIVISOR if quick else flips, sha))
    return out


def children_cpu():
    ru = resource.getrusage(resource.RUSAGE_CHILDREN)
    return ru.ru_utime + ru.ru_stime


def run_timed(cmd):
    """Runs cmd; returns (stdout, wall seconds, CPU seconds, exit status). Children run one at a
    time, so the growth of the reaped children's CPU total is this child's own."""
    cpu0, t0 = children_cpu(), time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall, cpu = time.perf_counter() - t0, children_cpu() - cpu0
    if p.returncode != 0:
        sys.stderr.write(p.stderr.decode(errors="replace"))
    return p.stdout.decode(errors="replace"), wall, cpu, p.returncode


def parse_bench_line(text):
    for line in text.splitlines():
        if line.startswith("bench\t"):
            return dict(f.split("=", 1) for f in line.split("\t")[1:])
    return None


def warm_cache(path):
    with open(path, "rb") as f:
        while f.read(1 << 22):
            pass


def run_lockstep(builds, path, flips, first, cpu):
    """Runs every build once on one instance, in lockstep: at each stop of the bench programs
    (before and after reading, after the first flip, after every block) each build in turn runs
    its next span, so the same span of the two builds runs close together in time and meets the
    same load. `first` picks the build that starts; the order then alternates from stop to stop.
    All builds are bound to the one CPU `cpu` (they never run at the same time anyway): a process
    keeps the luck of its CPU, such as a busy twin thread on the same core, for its whole life,
    and the builds must share it. Returns {label: fields}."""
    kids = []
    for label, binary in builds:
        to_r, to_w = os.pipe()
        from_r, from_w = os.pipe()
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()  # a pipe could fill and block
        env = dict(os.environ, KESTRUM_BENCH_SYNC="%d,%d" % (to_r, from_w))
        p = subprocess.Popen([binary, path, str(flips)], stdout=out, stderr=err, env=env,
                             pass_fds=(to_r, from_w))
        os.close(to_r)
        os.close(from_w)
        if cpu is not None:
            os.sched_setaffinity(p.pid, {cpu})
        kids.append({"label": label, "p": p, "to": to_w, "from": from_r, "out": out, "err": err})

    def next_span(kid):
        """Lets kid run to its next stop; False once it has ended."""
        try:
            os.write(kid["to"], b"g")
        except BrokenPipeError:
            return False
        return os.read(kid["from"], 1) == b"s"

    for kid in kids:
        kid["alive"] = os.read(kid["from"], 1) == b"s"  # each one first stops before reading
    turn = first
    while any(kid["alive"] for kid in kids):
        for kid in (kids if turn % 2 == 0 else kids[::-1]):
            if kid["alive"]:
                kid["alive"] = next_span(kid)
        turn += 1
    results = {}
    for kid in kids:
        os.close(kid["to"])
        os.close(kid["from"])
        status = kid["p"].wait()
        kid["out"].seek(0)
        kid["err"].seek(0)
        fields = parse_bench_line(kid["out"].read().decode(errors="replace"))
        if status != 0 or fields is None:
            sys.stderr.write(kid["err"].read().decode(errors="replace"))
            sys.exit("measure.py: %s failed on %s (status %d)" % (kid["label"], path, status))
        kid["out"].close()
        kid["err"].close()
        results[kid["label"]] = fields
    return results


def measure(builds, instances, repeat, read_repeat):
    """rows[name][label] = list of per-run dicts (bench fields plus mode, wc_cpu_s, wc_wall_s);
    entry i of every build comes from the same lockstep run. Each round visits every instance
    once, so the runs of one instance are spread over the whole measurement and a busy spell of
    the machine spoils few of them. The first `repeat` rounds run the search; the further rounds
    up to `read_repeat` only read, since reading is short and its figures need more samples."""
    rows = {name: {label: [] for label, _ in builds} for name, _, _, _ in instances}
    for _, path, _, _ in instances:
        warm_cache(path)
    rounds = max(repeat, read_repeat)
    cpus = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else [None]
    pick = random.Random(1)
    for r in range(rounds):
        steps = r < repeat
        # Fresh copies of the programs every round, at paths of equal length: byte-identical
        # binaries were seen to differ by 15% in flip rate depending on which copy of the file
        # ran, so a copy's luck must change from round to round and never favour one build.
        scratch = tempfile.mkdtemp(prefix="kestrum-bench-bin.")
        copies = []
        for j, (label, binary) in enumerate(builds):
            os.mkdir(os.path.join(scratch, str(j)))
            copies.append((label, shutil.copy2(binary, os.path.join(scratch, str(j), "bench_steps"))))
        try:
            for i, (name, path, flips, _) in enumerate(instances):
                _, wc_wall, wc_cpu, wc_status = run_timed(["wc", "-l", path])
                if wc_status != 0:
                    sys.exit("measure.py: wc -l failed on %s" % path)
                # A CPU drawn afresh for every run, so no instance keeps one CPU's luck.
                cpu = pick.choice(cpus)
                results = run_lockstep(copies, path, flips if steps else 0, r + i, cpu)
                for label, fields in results.items():
                    fields["mode"] = "steps" if steps else "read"
                    fields["wc_cpu_s"] = "%.6f" % wc_cpu
                    fields["wc_wall_s"] = "%.6f" % wc_wall
                    rows[name][label].append(fields)
        finally:
            shutil.rmtree(scratch)
        print("round %d/%d done (%s)" % (r + 1, rounds, "search" if steps else "reading"), file=sys.stderr,
              flush=True)
    return rows


def summary(runs):
    """Best figures of one build on one instance over its runs, and the derived figures. Noise
    on a shared machine only ever adds time, so the fastest run is the closest to the program's
    own cost: times are minima, rates maxima."""
    steps = [run for run in runs if run["mode"] == "steps"]
    s = {}
    for key in ("bytes", "lits", "sq_lits"):
        s[key] = float(runs[0][key])
    for key in ("read_cpu_s", "read_wall_s", "wc_cpu_s", "wc_wall_s"):
        s[key] = min(float(run[key]) for run in runs)
    fastest_read = min(runs, key=lambda run: float(run["read_cpu_s"]))
    s["read_sys_share"] = float(fastest_read["read_sys_s"]) / s["read_cpu_s"] if s["read_cpu_s"] > 0 else 0.0
    s["init_cpu_s"] = min(float(run["init_cpu_s"]) for run in steps)
    # The flip rate from each block's fastest run: every run makes the same flips in the same
    # blocks (the digest shows it), so a burst of noise in one run is replaced by a quiet run's
    # time for the same work. Without matching blocks, the best whole run.
    blocks = [[float(x) for x in run["block_cpu_s"].split(",") if x] for run in steps]
    flips_timed = float(steps[0]["flips"]) - 1
    if (blocks[0] and all(len(b) == len(blocks[0]) for b in blocks)
            and len({run["digest"] for run in steps}) == 1):
        quiet = sum(min(b[i] for b in blocks) for i in range(len(blocks[0])))
        s["flips_per_s"] = flips_timed / quiet if quiet > 0 else 0.0
    else:
        s["flips_per_s"] = max(float(run["flips_per_s"]) for run in steps)
    for key in ("flips", "rss_peak_kb", "bytes_per_lit"):
        s[key] = max(float(run[key]) for run in steps)
    # Peak less the start-up resident set, over the instance's size in units: literal occurrences,
    # clauses and variables.
    units = float(runs[0]["lits"]) + float(runs[0]["clauses"]) + float(runs[0]["vars"])
    s["bytes_per_unit"] = max((float(run["rss_peak_kb"]) - float(run["rss_start_kb"])) * 1024 / units
                              for run in steps) if units > 0 else 0.0
    s["rss_read_kb"] = max(float(run["rss_read_kb"]) for run in runs)
    s["mb_per_s"] = s["bytes"] / 1e6 / s["read_cpu_s"] if s["read_cpu_s"] > 0 else 0.0
    s["read_per_wc"] = s["read_cpu_s"] / s["wc_cpu_s"] if s["wc_cpu_s"] > 0 else 0.0
    # Spread of the whole-run flip rates over the repeats: the noise the block minima filter.
    rates = [float(run["flips_per_s"]) for run in steps]
    s["spread"] = max(rates) / min(rates) - 1 if min(rates) > 0 else 0.0
    digests = sorted({run["digest"] for run in steps})
    s["digest"] = digests[0] if len(digests) == 1 else "UNSTABLE:" + ",".join(digests)
    for key in ("stop", "best", "vars", "clauses"):
        s[key] = steps[0][key]
    return s


def sys_share(s):
    """The system share of reading, where the tick-sampled split means something."""
    return "%.0f%%" % (100 * s["read_sys_share"]) if s["read_cpu_s"] >= 0.1 else "-"


def paired(pairs, key, speedup):
    """Median over (reference run, other run) pairs of the same lockstep run: reference / other
    for a time (a speed-up), other / reference for an amount."""
    ratios = []
    for x, y in pairs:
        vx, vy = float(x[key]), float(y[key])
        num, den = (vx, vy) if speedup else (vy, vx)
        if den > 0:
            ratios.append(num / den)
    return "%.2f" % statistics.median(ratios) if ratios else "-"


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return f.read().split()[0]
    except OSError:
        return "?"


def report(builds, instances, rows, repeat, read_repeat, commit, quick, loads):
    labels = [label for label, _ in builds]
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    _, _, wc0_cpu, _ = run_timed(["wc", "-l", "/dev/null"])
    out = []
    out.append("Measured %s on %s (%s, %d CPUs), %s%s. Per build and instance: %d run(s) of the search "
               "and %d of reading in all; times are the fastest run; flips/s takes each of the %d blocks of "
               "the course from its fastest run; spread is the range of the whole-run flip rates."
               % (datetime.datetime.now().strftime("%Y-%m-%d %H:%M"), platform.node() or "?", cpu,
                  os.cpu_count() or 0, commit, " (--quick)" if quick else "", repeat, max(repeat, read_repeat),
                  BLOCKS))
    out.append("Builds: " + ", ".join("`%s` = %s" % (label, binary) for label, binary in builds) + ".")
    out.append("Load average (other processes on the machine) %s at the start, %s at the end; figures from a "
               "busy machine are slower and noisier." % loads)
    out.append("`wc -l` on an empty file takes %.2f ms CPU (process start, included in the wc figures)."
               % (wc0_cpu * 1e3))
    gen = ["%s `%s`" % (name, sha) for name, _, _, sha in instances if sha]
    if gen:
        out.append("Generated instances (sha256 prefix, to check that a rerun uses the same files): "
                   + ", ".join(gen) + ".")
    out.append("")
    for label in labels:
        out.append("### %s" % label)
        out.append("")
        out.append("| instance | vars | clauses | lits | MB | read ms | sys | MB/s | wc -l ms | read/wc | init ms "
                   "| flips | flips/s | spread | stop | peak MB | B/lit | B/unit | digest |")
        out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|---|")
        for name, _, _, _ in instances:
            s = summary(rows[name][label])
            out.append("| %s | %s | %s | %d | %.2f | %.2f | %s | %.1f | %.2f | %.1f | %.2f | %d | %.0f | %.0f%% "
                       "| %s | %.1f | %.0f | %.0f | `%s` |"
                       % (name, s["vars"], s["clauses"], s["lits"], s["bytes"] / 1e6, 1e3 * s["read_cpu_s"],
                          sys_share(s), s["mb_per_s"], 1e3 * s["wc_cpu_s"], s["read_per_wc"],
                          1e3 * s["init_cpu_s"], s["flips"], s["flips_per_s"], 100 * s["spread"], s["stop"],
                          s["rss_peak_kb"] / 1024, s["bytes_per_lit"], s["bytes_per_unit"], s["digest"]))
        out.append("")
    if len(labels) == 2:
        a, b = labels
        out.append("### %s against %s (same run)" % (b, a))
        out.append("")
        out.append("Each ratio is the median over the lockstep runs of the ratio within a run. Reading and "
                   "start-up: time of %s / time of %s (above 1 = %s faster). Flips/s: %s / %s. Peak memory: "
                   "%s / %s." % (a, b, b, b, a, b, a))
        out.append("")
        out.append("| instance | reading | init | flips/s | peak memory | same course |")
        out.append("|---|---:|---:|---:|---:|---|")
        for name, _, _, _ in instances:
            ra, rb = rows[name][a], rows[name][b]
            sa, sb = summary(ra), summary(rb)
            same = sa["digest"] == sb["digest"] and "UNSTABLE" not in sa["digest"]
            pairs = list(zip(ra, rb))
            steps = [(x, y) for x, y in pairs if x["mode"] == "steps"]
            out.append("| %s | %s | %s | %s | %s | %s |"
                       % (name, paired(pairs, "read_cpu_s", True), paired(steps, "init_cpu_s", True),
                          paired(steps, "flip_cpu_s", True) if same else "-",
                          paired(steps, "rss_peak_kb", False), "yes" if same else "**NO**"))
        out.append("")
    return "\n".join(out) + "\n"


def write_raw(path, rows):
    keys = None
    with open(path, "w") as f:
        for name, per_build in rows.items():
            for label, runs in per_build.items():
                for i, run in enumerate(runs):
                    if keys is None:
                        keys = sorted(run)
                        f.write("instance\tbuild\trepeat\t" + "\t".join(keys) + "\n")
                    f.write("%s\t%s\t%d\t%s\n" % (name, label, i + 1, "\t".join(run.get(k, "") for k in keys)))


def main(argv):
    builds = build_args(argv, "measure.py")
    if not 1 <= len(builds) <= 2:
        sys.exit(__doc__)
    quick = "--quick" in argv
    repeat = int(arg_value(argv, "--repeat", "1" if quick else "5"))
    read_repeat = int(arg_value(argv, "--read-repeat", "3" if quick else "10"))
    if repeat < 1:
        sys.exit("measure.py: --repeat must be at least 1")
    bench_dir = arg_value(argv, "--out", os.environ.get("KESTRUM_BENCH_DIR", "/tmp/kestrum-bench"))
    real_dir = arg_value(argv, "--instances", os.path.join(HERE, "..", "..", "shared", "instances"))
    commit = arg_value(argv, "--commit", "?")

    instances = instance_list(bench_dir, os.path.normpath(real_dir), quick)
    started, load_start = time.time(), load_average()
    rows = measure(builds, instances, repeat, read_repeat)
    text = report(builds, instances, rows, repeat, read_repeat, commit, quick, (load_start, load_average()))
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    os.makedirs(bench_dir, exist_ok=True)
    report_path = os.path.join(bench_dir, "report-%s.md" % stamp)
    raw_path = os.path.join(bench_dir, "runs-%s.tsv" % stamp)
    with open(report_path, "w") as f:
        f.write(text)
    write_raw(raw_path, rows)
    sys.stdout.write(text)
    print("report: %s\nraw runs: %s\nmeasuring took %.0f s" % (report_path, raw_path, time.time() - started),
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
