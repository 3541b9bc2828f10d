#!/usr/bin/env bash
# The quality of the answers: kestrum-maxsat under a CPU limit on the weighted instances of
# ../shared/instances whose optimum or best known cost is published there, each answer's cost
# recomputed by kestrum-check, beside those figures. Not part of `make test`.
#
#   bench/quality.sh [--time SECONDS] [--seeds "1 2 3"] [--parallel N]
#
# Defaults: 60 s of CPU per run (the budget of the published figures), seed 1, 4 runs at a time.
# Needs the programs in build/ (make build). Prints a Markdown table: per instance the best and
# the worst checked cost over the seeds and the median CPU time at which the best was found.
set -euo pipefail
cd "$(dirname "$0")/.."

time_limit=60
seeds="1"
parallel=4
while [ $# -gt 0 ]; do
    case "$1" in
        --time) time_limit=$2; shift 2 ;;
        --seeds) seeds=$2; shift 2 ;;
        --parallel) parallel=$2; shift 2 ;;
        *) echo "usage: bench/quality.sh [--time SECONDS] [--seeds \"1 2 3\"] [--parallel N]" >&2; exit 1 ;;
    esac
done

instances=${KESTRUM_INSTANCES:-../shared/instances}
for p in kestrum-maxsat kestrum-check; do
    [ -x "build/$p" ] || { echo "build/$p is missing: run make build first" >&2; exit 1; }
done

# The figures published with the instances: instance, optimum or best known, best of four
# complete solvers at 60 s (bench/reference_costs.txt, which plot.py reads too).
reference=$(grep -v '^#' bench/reference_costs.txt)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One run: the answer, its checked cost and the time of its best.
run_one() {
    local name=$1 seed=$2 time_limit=$3 instances=$4 out=$5
    local answer="$out/$name.$seed.out"
    build/kestrum-maxsat --format native --seed "$seed" --time "$time_limit" "$instances/$name.txt" > "$answer" || true
    local cost=infeasible
    if build/kestrum-check --format native "$instances/$name.txt" "$answer" > "$answer.check" 2>&1; then
        cost=$(sed -n 's/^cost: //p' "$answer.check")
    fi
    local found
    found=$(sed -n 's/^c best found at *: \([0-9.]*\) s CPU.*/\1/p' "$answer")
    echo "$name $seed $cost ${found:--}" > "$out/$name.$seed.result"
}
export -f run_one

while read -r name _; do
    for seed in $seeds; do echo "$name $seed"; done
done <<< "$reference" | xargs -P "$parallel" -n 2 bash -c 'run_one "$0" "$1" '"$time_limit"' '"$instances"' '"$out"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "kestrum-maxsat at $commit, --time $time_limit, seeds: $seeds; costs checked by kestrum-check"
echo
echo "| instance | optimum or best known | best of four complete solvers, 60 s | kestrum-maxsat, best of the seeds | worst of the seeds | median time to its best (s CPU) |"
echo "|---|---|---|---|---|---|"
while read -r name best complete; do
    # Runs without a feasible answer count as the worst.
    costs=$(cat "$out/$name".*.result | awk '$3 != "infeasible" {print $3}' | sort -n)
    infeasible=$(cat "$out/$name".*.result | awk '$3 == "infeasible"' | wc -l)
    best_cost=$(echo "$costs" | head -n 1)
    worst_cost=$(echo "$costs" | tail -n 1)
    [ -n "$best_cost" ] || best_cost=infeasible
    [ "$infeasible" -eq 0 ] || worst_cost=infeasible
    found=$(cat "$out/$name".*.result | awk '$4 != "-" {print $4}' | sort -n)
    n=$(echo "$found" | grep -c . || true)
    median=-
    [ "$n" -eq 0 ] || median=$(echo "$found" | sed -n "$(( (n + 1) / 2 ))p")
    echo "| $name | $best | $complete | $best_cost | $worst_cost | $median |"
done <<< "$reference"
