#!/usr/bin/env python3
"""Draws, for a few instances, the best cost over CPU time of two builds as PNG files.

Usage: plot.py --build LABEL=BINARY --build LABEL=BINARY [--instance NAME]... [--runs N]
               [--flips-scale X] [--instances DIR] [--out DIR]
Each build's bench program runs the instance with KESTRUM_BENCH_TRACE set, which makes it write a
line "CPU COST" at every improvement of the best record (CPU seconds of the process, reading
included). Both builds follow the same course when their digests agree, so the k-th point of
every trace is the same record: the plot takes for each point its earliest time over N runs
(default 3) of each build, in turns on one CPU, and refuses traces whose costs differ. The flip
count is measure.py's for the instance (or PLOT_FLIPS') times --flips-scale (default 1). Writes NAME.png per
instance to --out (default $KESTRUM_BENCH_DIR/plots). Only standard-library Python: the PNG is
drawn here, with a small built-in font.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True
import measure  # noqa: E402

DEFAULT_INSTANCES = ["w-rail507", "rand-1e6", "maxcut-G70", "scp-clr13"]
# Flips for the plot where measure.py's count shows too few records.
PLOT_FLIPS = {"w-rail507": 1_000_000, "scp-clr13": 1_000_000}

# 5x7 glyphs, one string of 7 rows of 5 cells per character ('#' set).
FONT = {
    " ": "..... ..... ..... ..... ..... ..... .....",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "3": "####. ....# ....# .###. ....# ....# ####.",
    "4": "...#. ..##. .#.#. #..#. #####. ...#. ...#.",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    "6": ".###. #.... #.... ####. #...# #...# .###.",
    "7": "##### ....# ...#. ..#.. .#... .#... .#...",
    "8": ".###. #...# #...# .###. #...# #...# .###.",
    "9": ".###. #...# #...# .#### ....# ....# .###.",
    "a": "..... ..... .###. ....# .#### #...# .####",
    "b": "#.... #.... ####. #...# #...# #...# ####.",
    "c": "..... ..... .###. #.... #.... #.... .###.",
    "d": "....# ....# .#### #...# #...# #...# .####",
    "e": "..... ..... .###. #...# ##### #.... .###.",
    "f": "..##. .#... ###.. .#... .#... .#... .#...",
    "g": "..... .#### #...# .#### ....# #...# .###.",
    "h": "#.... #.... ####. #...# #...# #...# #...#",
    "i": "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",
    "j": "...#. ..... ..##. ...#. ...#. #..#. .##..",
    "k": "#.... #.... #..#. #.#.. ##... #.#.. #..#.",
    "l": ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "m": "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.#",
    "n": "..... ..... ####. #...# #...# #...# #...#",
    "o": "..... ..... .###. #...# #...# #...# .###.",
    "p": "..... ####. #...# #...# ####. #.... #....",
    "q": "..... .#### #...# #...# .#### ....# ....#",
    "r": "..... ..... #.##. ##..# #.... #.... #....",
    "s": "..... ..... .#### #.... .###. ....# ####.",
    "t": ".#... .#... ###.. .#... .#... .#..# ..##.",
    "u": "..... ..... #...# #...# #...# #..## .##.#",
    "v": "..... ..... #...# #...# #...# .#.#. ..#..",
    "w": "..... ..... #...# #.#.# #.#.# #.#.# .#.#.",
    "x": "..... ..... #...# .#.#. ..#.. .#.#. #...#",
    "y": "..... #...# #...# .#### ....# ....# .###.",
    "z": "..... ..... ##### ...#. ..#.. .#... #####",
    ".": "..... ..... ..... ..... ..... .##.. .##..",
    ",": "..... ..... ..... ..... .##.. ..#.. .#...",
    "-": "..... ..... ..... .###. ..... ..... .....",
    "+": "..... ..#.. ..#.. ##### ..#.. ..#.. .....",
    "_": "..... ..... ..... ..... ..... ..... #####",
    ":": "..... .##.. .##.. ..... .##.. .##.. .....",
    "/": "....# ...#. ...#. ..#.. .#... .#... #....",
    "=": "..... ..... ##### ..... ##### ..... .....",
    "(": "...#. ..#.. .#... .#... .#... ..#.. ...#.",
    ")": ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",
    "%": "##..# ##.#. ...#. ..#.. .#... .#.## #..##",
}
SCALE = 2  # pixels per font cell
CHAR_W, CHAR_H = 6 * SCALE, 8 * SCALE

WHITE, BLACK, GREY = (255, 255, 255), (0, 0, 0), (215, 215, 215)
COLOURS = [(200, 60, 40), (30, 90, 200)]  # first build, second build


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [bytearray(WHITE * width) for _ in range(height)]

    def dot(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][3 * x:3 * x + 3] = bytes(colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        x0, y0, x1, y1 = int(round(x0)), int(round(y0)), int(round(x1)), int(round(y1))
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            for ox in range(width):
                for oy in range(width):
                    self.dot(x0 + ox - width // 2, y0 + oy - width // 2, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, s, colour=BLACK):
        for i, ch in enumerate(s.lower()):
            rows = FONT.get(ch, FONT[" "]).split()
            for r, row in enumerate(rows):
                for c, cell in enumerate(row[:5]):
                    if cell == "#":
                        for a in range(SCALE):
                            for b in range(SCALE):
                                self.dot(x + i * CHAR_W + c * SCALE + a, y + r * SCALE + b, colour)

    def png(self):
        raw = b"".join(b"\x00" + bytes(row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))


def nice_ticks(lo, hi, count=6):
    span = hi - lo
    if span <= 0:
        return [lo]
    step = 10 ** math.floor(math.log10(span / count))
    for m in (1, 2, 5, 10):
        if span / (step * m) <= count - 1:
            step *= m
            break
    first = math.ceil(lo / step) * step
    ticks, t = [], first
    while t <= hi + 1e-9 * step:
        ticks.append(t)
        t += step
    return ticks


def number_text(v):
    if v >= 1 and abs(v - round(v)) < 1e-9:
        return "%d" % round(v)
    return ("%.3f" % v).rstrip("0").rstrip(".")


def draw(name, traces, labels, path):
    """traces: one list of (cpu seconds, cost) per build, same costs in the same order."""
    width, height = 820, 500
    left, right, top, bottom = 110, 30, 50, 70
    cv = Canvas(width, height)
    times = [t for tr in traces for t, _ in tr if t > 0]
    costs = [c for tr in traces for _, c in tr]
    x_lo, x_hi = math.log10(min(times)) - 0.05, math.log10(max(times)) + 0.1
    x_lo, x_hi = math.floor(x_lo * 4) / 4, math.ceil(x_hi * 4) / 4
    y_lo, y_hi = min(costs), max(costs)
    # The first records of a random start are far above the rest; the axis shows the costs from
    # the tenth record on, so the later, slower part of the descent stays visible.
    y_hi = min(y_hi, traces[0][min(9, len(traces[0]) - 1)][1] if traces[0] else y_hi)
    if y_hi <= y_lo:
        y_hi = y_lo + 1
    pad = (y_hi - y_lo) * 0.05
    y_lo, y_hi = y_lo - pad, y_hi + pad

    def X(t):
        return left + (math.log10(max(t, 10 ** x_lo)) - x_lo) / (x_hi - x_lo) * (width - left - right)

    def Y(c):
        c = min(max(c, y_lo), y_hi)
        return top + (y_hi - c) / (y_hi - y_lo) * (height - top - bottom)

    for e in range(math.floor(x_lo), math.ceil(x_hi) + 1):
        for m in (1, 2, 5):
            v = m * 10 ** e
            if x_lo <= math.log10(v) <= x_hi:
                cv.line(X(v), top, X(v), height - bottom, GREY)
                label = number_text(v)
                cv.text(int(X(v)) - len(label) * CHAR_W // 2, height - bottom + 8, label)
    for v in nice_ticks(y_lo, y_hi):
        cv.line(left, Y(v), width - right, Y(v), GREY)
        label = number_text(v)
        cv.text(left - 8 - len(label) * CHAR_W, int(Y(v)) - CHAR_H // 2, label)
    cv.line(left, top, left, height - bottom, BLACK)
    cv.line(left, height - bottom, width - right, height - bottom, BLACK)
    cv.text(left, 14, "%s: best cost over cpu seconds (log scale)" % name)
    cv.text(width // 2 - 10 * CHAR_W, height - 30, "cpu seconds, reading included")
    for k, (trace, label) in enumerate(zip(traces, labels)):
        colour = COLOURS[k % len(COLOURS)]
        for (t0, c0), (t1, _) in zip(trace, trace[1:]):
            cv.line(X(t0), Y(c0), X(t1), Y(c0), colour, 2)  # the cost holds until the next record
        for (_, c0), (t1, c1) in zip(trace, trace[1:]):
            cv.line(X(t1), Y(c0), X(t1), Y(c1), colour, 2)
        if trace:
            cv.line(X(trace[-1][0]), Y(trace[-1][1]), width - right, Y(trace[-1][1]), colour, 1)
        ly = top + 10 + k * (CHAR_H + 8)
        cv.line(width - right - 330, ly + CHAR_H // 2, width - right - 300, ly + CHAR_H // 2, colour, 3)
        cv.text(width - right - 290, ly, label)
    with open(path, "wb") as f:
        f.write(cv.png())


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


def main(argv):
    builds = []
    for spec in measure.arg_values(argv, "--build"):
        label, sep, binary = spec.partition("=")
        if not sep or not os.access(binary, os.X_OK):
            sys.exit("plot.py: --build needs LABEL=EXECUTABLE, got %r" % spec)
        builds.append((label, os.path.abspath(binary)))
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
        draw(name, [best[0][0], best[1][0]], [label for label, _ in builds], target)
        last = [b[0][-1][0] if b[0] else 0 for b in best]
        print("%s: %d records, last at %.3f s (%s) and %.3f s (%s) -> %s"
              % (name, len(best[0][0]), last[0], builds[0][0], last[1], builds[1][0], target), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
