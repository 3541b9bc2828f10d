#!/usr/bin/env bash
# The lower bound beside the local search: kestrum-maxsat with its default options (the bound on)
# under CPU limits on every instance of ../shared/instances, each answer's cost recomputed by
# kestrum-check. Not part of `make test`.
#
#   bench/proof.sh [--times "10 60"] [--seeds "1"] [--proof "on off"] [--parallel N]
#
# Defaults: 10 s of CPU per run, seed 1, the bound on, 6 runs at a time. Needs the programs in
# build/ (make build). Prints a Markdown table: per instance, limit, seed and --proof, the s line,
# the checked cost, the proven lower bound, the CPU seconds at which the best was found and at
# which the bound last rose, and the CPU seconds the run took in all.
set -euo pipefail
cd "$(dirname "$0")/.."

times="10"
seeds="1"
proofs="on"
parallel=6
while [ $# -gt 0 ]; do
    case "$1" in
        --time | --times) times=$2; shift 2 ;;
        --seeds) seeds=$2; shift 2 ;;
        --proof) proofs=$2; shift 2 ;;
        --parallel) parallel=$2; shift 2 ;;
        *) echo "usage: bench/proof.sh [--times \"10 60\"] [--seeds \"1\"] [--proof \"on off\"] [--parallel N]" >&2
           exit 1 ;;
    esac
done

instances=${KESTRUM_INSTANCES:-../shared/instances}
. bench/checked.sh
require_build

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

run_one() {
    local name=$1 proof=$2 time_limit=$3 seed=$4 instances=$5 out=$6
    local key="$name.$proof.$time_limit.$seed"
    local answer="$out/$key.out"
    /usr/bin/time -f "%U %S" -o "$out/$key.time" build/kestrum-maxsat --format native --proof "$proof" \
        --seed "$seed" --time "$time_limit" --model bits "$instances/$name.txt" > "$answer" || true
    local cost
    cost=$(checked_cost "$instances/$name.txt" "$answer")
    local s_line found lower rose cpu
    s_line=$(sed -n 's/^s //p' "$answer")
    found=$(sed -n 's/^c best found at *: \([0-9.]*\) s CPU.*/\1/p' "$answer")
    lower=$(sed -n 's/^c lower bound *: \([0-9-]*\).*/\1/p' "$answer")
    rose=$(sed -n 's/^c lower bound [0-9-]* at \([0-9.]*\) s$/\1/p' "$answer" | tail -1)
    cpu=$(tail -1 "$out/$key.time" | awk '{printf "%.2f", $1 + $2}')
    echo "| $name | $time_limit | $seed | $proof | ${s_line:-?} | $cost | ${lower:--} | ${found:--} | ${rose:--} | $cpu |" \
        > "$out/$key.result"
}
export -f run_one checked_cost

for t in $(echo $times | tr ' ' '\n' | sort -rn); do
    for f in "$instances"/*.txt; do
        name=$(basename "$f" .txt)
        for proof in $proofs; do
            for seed in $seeds; do echo "$name $proof $t $seed"; done
        done
    done
done | xargs -P "$parallel" -n 4 bash -c 'run_one "$0" "$1" "$2" "$3" '"$instances"' '"$out"

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "kestrum-maxsat at $commit: bench/proof.sh --times \"$times\" --seeds \"$seeds\" --proof \"$proofs\"; costs checked by kestrum-check"
echo
echo "| instance | limit s | seed | proof | s line | cost | lower bound | best at s | bound last rose at s | CPU s |"
echo "|---|---|---|---|---|---|---|---|---|---|"
cat "$out"/*.result | sort -t'|' -k2,2 -k3,3n -k5,5 -k4,4n
