#!/usr/bin/env bash
# The quality of the answers: kestrum-maxsat under CPU limits on the weighted instances of
# ../shared/instances whose optimum or best known cost is published there, per clause weighting,
# each answer's cost recomputed by kestrum-check, beside those figures. Not part of `make test`.
#
#   bench/quality.sh [--times "10 60"] [--seeds "1 2 3"] [--weightings "fixed aware"] [--parallel N]
#
# Defaults: 60 s of CPU per run (the budget of the published figures), seed 1, the default
# weighting (auto), 4 runs at a time. Needs the programs in build/ (make build). Prints a Markdown
# table: per instance and per limit and weighting, the median checked cost over the seeds with
# the best and the worst beside it ("inf" for a run without a feasible answer, counted as worst),
# and the median CPU time at which the best of each run was found.
set -euo pipefail
cd "$(dirname "$0")/.."

times="60"
seeds="1"
weightings="auto"
parallel=4
while [ $# -gt 0 ]; do
    case "$1" in
        --time | --times) times=$2; shift 2 ;;
        --seeds) seeds=$2; shift 2 ;;
        --weightings) weightings=$2; shift 2 ;;
        --parallel) parallel=$2; shift 2 ;;
        *) echo "usage: bench/quality.sh [--times \"10 60\"] [--seeds \"1 2 3\"] [--weightings \"fixed aware\"] [--parallel N]" >&2
           exit 1 ;;
    esac
done

instances=${KESTRUM_INSTANCES:-../shared/instances}
. bench/checked.sh
require_build

# The figures published with the instances: instance, optimum or best known, best of four
# complete solvers at 60 s (bench/reference_costs.txt, which plot.py reads too).
reference=$(grep -v '^#' bench/reference_costs.txt)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One run: the answer, its checked cost and the time of its best.
run_one() {
    local name=$1 weighting=$2 time_limit=$3 seed=$4 instances=$5 out=$6
    local key="$name.$weighting.$time_limit.$seed"
    local answer="$out/$key.out"
    build/kestrum-maxsat --format native --weighting "$weighting" --seed "$seed" --time "$time_limit" \
        "$instances/$name.txt" > "$answer" || true
    local cost
    cost=$(checked_cost "$instances/$name.txt" "$answer")
    local found
    found=$(sed -n 's/^c best found at *: \([0-9.]*\) s CPU.*/\1/p' "$answer")
    echo "$cost ${found:--}" > "$out/$key.result"
}
export -f run_one checked_cost

# The longest runs first, so that the parallel slots stay full to the end.
for t in $(echo $times | tr ' ' '\n' | sort -rn); do
    while read -r name _; do
        for w in $weightings; do
            for seed in $seeds; do echo "$name $w $t $seed"; done
        done
    done <<< "$reference"
done | xargs -P "$parallel" -n 4 bash -c 'run_one "$0" "$1" "$2" "$3" '"$instances"' '"$out"

# The median of the numbers on standard input, "-" for none.
median() { sort -n | awk '{v[NR] = $1} END {if (NR == 0) print "-"; else print v[int((NR + 1) / 2)]}'; }

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "kestrum-maxsat at $commit, seeds: $seeds; costs checked by kestrum-check; cells: median (best-worst) over the seeds, then the median CPU seconds to each run's best"
echo
head="| instance | optimum or best known | best of four complete solvers, 60 s |"
rule="|---|---|---|"
for t in $times; do
    for w in $weightings; do head="$head $w, $t s |"; rule="$rule---|"; done
done
echo "$head"
echo "$rule"
while read -r name best complete; do
    row="| $name | $best | $complete |"
    for t in $times; do
        for w in $weightings; do
            results=$(cat "$out/$name.$w.$t".*.result)
            # Infeasible runs sort after every cost.
            costs=$(echo "$results" | awk '{print ($1 == "inf" ? "9223372036854775807" : $1)}' | sort -n)
            med=$(echo "$costs" | median)
            lo=$(echo "$costs" | head -n 1)
            hi=$(echo "$costs" | tail -n 1)
            found=$(echo "$results" | awk '$2 != "-" {print $2}' | median)
            name_of() { [ "$1" = 9223372036854775807 ] && echo inf || echo "$1"; }
            row="$row $(name_of "$med") ($(name_of "$lo")-$(name_of "$hi")), ${found} s |"
        done
    done
    echo "$row"
done <<< "$reference"
