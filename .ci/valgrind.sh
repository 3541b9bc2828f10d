#!/usr/bin/env bash
# Complete runs of the solver under valgrind memcheck: no invalid access, no use of an
# uninitialised value, no leak, on instances that end in each way (cost 0, time limit, no
# feasible assignment, repeated literals and thresholds, a malformed file, a directory).
# Builds the solver alone (optimised, with debug information) in its own tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KESTRUM_VALGRIND_BUILD:-build-valgrind}
case $build in /*) ;; *) build=$root/$build ;; esac

if ! command -v valgrind >/dev/null; then
    echo "installing: valgrind"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq valgrind
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUM_TESTS=OFF >/dev/null
cmake --build "$build" -j --target kestrum >/dev/null
bin=$build/kestrum
logs=$build/valgrind-logs
mkdir -p "$logs"

# instance (relative to the repository), cut-off, expected exit status
runs=(
    "examples/example.txt 1 0"
    "tests/fixtures/regr_sat3_soft.txt 60 0"
    "tests/fixtures/regr_threshold_mixed.txt 60 0"
    "tests/fixtures/regr_repeats_unsat.txt 0 0"
    "tests/fixtures/hard_conflict.txt 0 0"
    "fuzz/corpus/instance/x_with_not_x.txt 0 0"
    "fuzz/corpus/instance/weights_64bit_edge.txt 0 0"
    "fuzz/corpus/instance/cut_in_clause.txt 1 1"
    "tests 1 255"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for r in "${runs[@]}"; do
    read -r inst cutoff want <<<"$r"
    log=$logs/$(basename "$inst").log
    status=0
    (cd "$work" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --log-file="$log" \
        "$bin" "$root/$inst" "$cutoff" >"$log.out") || status=$?
    if [ "$status" -ne "$want" ] || ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
        echo "FAIL valgrind $inst: status $status (expected $want)"
        cat "$log.out" "$log"
        failed=$((failed + 1))
    else
        echo "ok   valgrind $inst"
    fi
done
echo "valgrind: $((${#runs[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
