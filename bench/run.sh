#!/usr/bin/env bash
# The benchmark suite in one command:
#   bench/run.sh [--quick] [--repeat N] [--read-repeat N] [--baseline COMMIT] [--plot]
#                [--startup [--runs N] [--cpu C]]
# Builds the bench program against this tree's src/ and measures every instance. With
# --baseline, COMMIT is checked out into a temporary git worktree under /tmp, the same bench
# program source (this tree's bench/bench_steps.cpp) is built against that commit's src/, the
# worktree is removed again, and both builds are measured side by side in one run.
# With --plot (and --baseline), draws instead the best cost over CPU time of both builds on a few
# instances (plot.py), as PNG files in $KESTRUM_BENCH_DIR/plots.
# With --startup, measures instead the start-up on the large generated instance (startup.py):
# N runs per build in turns (default 3), pinned to CPU C when given.
# Generated instances, reports and raw runs go to $KESTRUM_BENCH_DIR (default /tmp/kestrum-bench).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
bench_dir=${KESTRUM_BENCH_DIR:-/tmp/kestrum-bench}
build_dir=${KESTRUM_BENCH_BUILD:-$root/build-bench}
baseline=""
plot=""
startup=""
startup_pass=()
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
        --baseline) baseline=${2:?--baseline needs a commit}; shift 2 ;;
        --quick) pass+=(--quick); shift ;;
        --plot) plot=1; shift ;;
        --startup) startup=1; shift ;;
        --runs) startup_pass+=(--runs "${2:?--runs needs a number}"); shift 2 ;;
        --cpu) startup_pass+=(--cpu "${2:?--cpu needs a CPU number}"); shift 2 ;;
        --read-repeat) pass+=(--read-repeat "${2:?--read-repeat needs a number}"); shift 2 ;;
        --repeat) pass+=(--repeat "${2:?--repeat needs a number}"); shift 2 ;;
        -h|--help) sed -n 2,13p "$0"; exit 0 ;;
        *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

# The bench program of one tree: build_bench SOURCE_ROOT BUILD_DIR
build_bench() {
    cmake -S "$here" -B "$2" -DCMAKE_BUILD_TYPE=Release -DKESTRUM_ROOT="$1" >/dev/null
    cmake --build "$2" -j 2 >/dev/null
}

# Uncommitted changes under src/ or the driver support mean the figures are not the commit's own.
head=$(git -C "$root" rev-parse --short HEAD)
if [ -n "$(git -C "$root" status --porcelain -- src tests/support)" ]; then head="$head+dirty"; fi

mkdir -p "$bench_dir/bin"
build_bench "$root" "$build_dir"
builds=()
commit_text="current tree $head"
if [ -n "$baseline" ]; then
    base=$(git -C "$root" rev-parse --short "$baseline^{commit}")
    scratch=$(mktemp -d /tmp/kestrum-baseline.XXXXXX)
    cleanup() {
        git -C "$root" worktree remove --force "$scratch/tree" 2>/dev/null || true
        rm -rf "$scratch"
    }
    trap cleanup EXIT
    git -C "$root" worktree add --detach --quiet "$scratch/tree" "$base"
    build_bench "$scratch/tree" "$scratch/build"
    # The program is self-contained (the solver is header-only), so the worktree can go now.
    cp "$scratch/build/bench_steps" "$bench_dir/bin/bench_steps-$base"
    cleanup
    trap - EXIT
    builds+=(--build "baseline $base=$bench_dir/bin/bench_steps-$base")
    commit_text="baseline $base against $commit_text"
fi
builds+=(--build "current $head=$build_dir/bench_steps")

cd "$here"
if [ -n "$plot" ]; then
    [ -n "$baseline" ] || { echo "run.sh: --plot needs --baseline" >&2; exit 2; }
    exec python3 plot.py "${builds[@]}"
fi
if [ -n "$startup" ]; then
    exec python3 startup.py "${builds[@]}" --out "$bench_dir" --commit "$commit_text" ${startup_pass[@]+"${startup_pass[@]}"}
fi
python3 measure.py "${builds[@]}" --out "$bench_dir" --commit "$commit_text" ${pass[@]+"${pass[@]}"}
