#!/usr/bin/env bash
# Load check, not part of CI: runs the solver under a series of address-space limits (ulimit -v)
# and shows what each run prints. Every run must either finish normally or refuse with a
# "c error" line about memory and status 1, leaving an earlier solution.res as it was; a signal,
# an uncaught exception or a message cut short is reported as a failure.
#
# Usage: fuzz/oom_load.sh [INSTANCE...]
#   Default: the largest instance of the benchmark suite (../shared/instances beside the repository)
#   and a generated header declaring 4,000,000 variables. KESTRUM_BIN names the solver
#   (default build/kestrum). Limits run from 10% to 120% of the peak address space of an
#   unlimited run in steps of 10%, then from 95% to 100% in steps of 0.5%, where the last
#   allocations of the run (decimation, starting vector) are the ones that fail.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KESTRUM_BIN:-$root/build/kestrum}
[ -x "$bin" ] || { echo "no solver at $bin (build it with make, or set KESTRUM_BIN)"; exit 2; }
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

instances=("$@")
if [ ${#instances[@]} -eq 0 ]; then
    largest=$(ls -S "$root"/../shared/instances/*.txt 2>/dev/null | head -1)
    [ -n "$largest" ] && instances+=("$largest")
    printf 'c declares four million variables, uses one\np w 4000000 1 10\n10 1 1 0\n' >"$work/many_variables.txt"
    instances+=("$work/many_variables.txt")
fi

# Peak address space of one run without a limit, in KiB, as the kernel reports it while it runs.
peak_kb() {
    (cd "$work" || exit
     "$bin" "$1" 0 >/dev/null 2>&1 &
     pid=$! peak=0
     while kill -0 "$pid" 2>/dev/null; do
         vm=$(awk '/^VmPeak/ {print $2}' "/proc/$pid/status" 2>/dev/null)
         [ -n "$vm" ] && [ "$vm" -gt "$peak" ] && peak=$vm
         sleep 0.02
     done
     echo "$peak")
}

failures=0
for inst in "${instances[@]}"; do
    peak=$(peak_kb "$inst")
    echo "== $inst (peak address space about $peak KiB)"
    printf '%12s  %6s  %-8s  %s\n' "ulimit -v" status outcome "first line"
    for permille in $(seq 100 100 1200) $(seq 950 5 1000); do
        limit=$((peak * permille / 1000))
        echo "earlier result" >"$work/solution.res"
        out=$(cd "$work" && (ulimit -v "$limit"; exec "$bin" "$inst" 0) 2>&1)
        status=$?
        first=$(printf '%s\n' "$out" | head -1)
        if [ "$status" -eq 0 ]; then
            outcome=ran
        elif [ "$status" -eq 1 ] && [[ "$first" == "c error: "*memory* ]] &&
             [ "$(cat "$work/solution.res")" = "earlier result" ]; then
            outcome=refused
        else
            outcome=FAILED
            failures=$((failures + 1))
        fi
        printf '%12s  %6s  %-8s  %s\n' "$limit" "$status" "$outcome" "$first"
    done
done
echo "oom_load: $failures failed runs"
[ "$failures" -eq 0 ]
