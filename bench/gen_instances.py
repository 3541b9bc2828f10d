#!/usr/bin/env python3
"""Writes the generated benchmark instances, seeded so that every machine gets the same bytes.

Only random.Random.random() is used: it is the one part of the module whose sequence for a given
seed Python promises to keep across versions, so integer draws and shuffles are built on it here.

Usage: gen_instances.py [--out DIR] [--quick | --large] [--list]
  --out DIR  where the files go (default $KESTRUM_BENCH_DIR or /tmp/kestrum-bench), subfolder gen/
  --quick    only the smaller instances
  --large    only the set-up instance (rand-1e7, 270 MB), which the suite itself does not run
  --list     print NAME<TAB>PATH of the instances without writing anything
Existing files are kept: a file's name carries its parameters and the generator's version.
"""
import hashlib
import os
import random
import sys

VERSION = 1  # raise when the output of any family changes, so stale files are not reused


def below(rng, n):
    """An integer in [0, n) from one random() draw."""
    return int(rng.random() * n)


def distinct_vars(rng, num_vars, k):
    """k distinct variables in 1..num_vars, in draw order."""
    chosen = []
    while len(chosen) < k:
        v = 1 + below(rng, num_vars)
        if v not in chosen:
            chosen.append(v)
    return chosen


def signed(rng, v):
    return v if rng.random() < 0.5 else -v


def random_maxsat(rng, num_clauses, ratio=5):
    """Random 3-literal clauses, every one soft with weight 1, num_clauses/ratio variables
    (over-constrained, so the search does not stop early at cost 0)."""
    num_vars = num_clauses // ratio
    top = num_clauses + 1
    lines = ["c random unweighted MaxSAT, 3 literals per clause, all soft",
             "p wcnf %d %d %d" % (num_vars, num_clauses, top)]
    for _ in range(num_clauses):
        a, b, c = (signed(rng, v) for v in distinct_vars(rng, num_vars, 3))
        lines.append("1 1 %d %d %d 0" % (a, b, c))
    return lines


def threshold_clauses(rng, num_clauses, num_vars):
    """Clauses of 5 to 20 distinct literals with thresholds 2 to 5, half hard. The hard ones are
    all met by a hidden assignment, so the instance is feasible; the soft ones are random. Soft
    weights lie in 1..threshold, so every soft clause has unit weight 1 and the solver prints no
    weight warning."""
    hidden = [None] + [rng.random() < 0.5 for _ in range(num_vars)]
    kinds = []
    hard = 0
    for _ in range(num_clauses):
        length = 5 + below(rng, 16)
        thres = 2 + below(rng, 4)
        is_hard = rng.random() < 0.5
        hard += is_hard
        weight = None if is_hard else 1 + below(rng, thres)
        lits = [signed(rng, v) for v in distinct_vars(rng, num_vars, length)]
        if is_hard:
            # Negate literals false under the hidden assignment, first ones first, up to the threshold.
            short = thres - sum((l > 0) == hidden[abs(l)] for l in lits)
            for i, l in enumerate(lits):
                if short <= 0:
                    break
                if (l > 0) != hidden[abs(l)]:
                    lits[i] = -l
                    short -= 1
        kinds.append((weight, thres, lits))
    top = sum(w for w, _, _ in kinds if w is not None) + 1
    lines = ["c threshold clauses: 5..20 literals, thresholds 2..5, %d hard" % hard,
             "p wcnf %d %d %d" % (num_vars, num_clauses, top)]
    for weight, thres, lits in kinds:
        lines.append("%d %d %s 0" % (top if weight is None else weight, thres, " ".join(map(str, lits))))
    return lines


def long_clauses(rng, num_long, length, num_short, num_vars):
    """num_long hard clauses, each over all of the variables 1..length with random signs in a
    shuffled order, among num_short soft 3-literal clauses. Sharing one pool keeps the neighbour
    lists at length^2 entries in all (they cost the sum of squared clause lengths to build)."""
    top = num_short + 1
    lines = ["c %d hard clauses of %d literals among %d soft 3-literal clauses" % (num_long, length, num_short),
             "p wcnf %d %d %d" % (num_vars, num_long + num_short, top)]
    # Long clauses spread through the file, as in real encodings, rather than all at one end.
    long_at = set()
    while len(long_at) < num_long:
        long_at.add(below(rng, num_long + num_short))
    for i in range(num_long + num_short):
        if i in long_at:
            pool = list(range(1, length + 1))
            for j in range(length - 1, 0, -1):  # Fisher-Yates on random()
                k = below(rng, j + 1)
                pool[j], pool[k] = pool[k], pool[j]
            lines.append("%d 1 %s 0" % (top, " ".join(str(signed(rng, v)) for v in pool)))
        else:
            a, b, c = (signed(rng, v) for v in distinct_vars(rng, num_vars, 3))
            lines.append("1 1 %d %d %d 0" % (a, b, c))
    return lines


# name, in --quick as well, seed, maker
FAMILIES = [
    ("rand-1e4", True, 101, lambda rng: random_maxsat(rng, 10_000)),
    ("rand-1e5", True, 102, lambda rng: random_maxsat(rng, 100_000)),
    ("rand-1e6", False, 103, lambda rng: random_maxsat(rng, 1_000_000)),
    ("thres-1e5", True, 201, lambda rng: threshold_clauses(rng, 100_000, 20_000)),
    ("long-10x5000", True, 301, lambda rng: long_clauses(rng, 10, 5000, 100_000, 25_000)),
]
# Reading a few hundred MB of short clauses: measured with bench_steps FILE 0, outside the suite.
LARGE_FAMILIES = [
    ("rand-1e7", False, 104, lambda rng: random_maxsat(rng, 10_000_000)),
]


def out_dir(argv):
    if "--out" in argv:
        return argv[argv.index("--out") + 1]
    return os.environ.get("KESTRUM_BENCH_DIR", "/tmp/kestrum-bench")


def path_of(base, name):
    return os.path.join(base, "gen", "%s.v%d.txt" % (name, VERSION))


def generate(base, quick, large=False):
    """Writes the missing files; returns (name, path, sha256 prefix) for the chosen families."""
    os.makedirs(os.path.join(base, "gen"), exist_ok=True)
    done = []
    for name, in_quick, seed, make in (LARGE_FAMILIES if large else FAMILIES):
        if quick and not in_quick:
            continue
        path = path_of(base, name)
        if not os.path.exists(path):
            tmp = path + ".tmp"
            with open(tmp, "w") as f:
                for line in make(random.Random(seed)):
                    f.write(line + "\n")
            os.replace(tmp, path)  # never leave a half-written instance under the final name
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 22), b""):
                digest.update(block)
        done.append((name, path, digest.hexdigest()[:16]))
    return done


def main(argv):
    base = out_dir(argv)
    quick, large = "--quick" in argv, "--large" in argv
    if "--list" in argv:
        for name, in_quick, _, _ in (LARGE_FAMILIES if large else FAMILIES):
            if in_quick or not quick:
                print("%s\t%s" % (name, path_of(base, name)))
        return 0
    for name, path, sha in generate(base, quick, large):
        print("%s\t%s\tsha256=%s" % (name, path, sha))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
