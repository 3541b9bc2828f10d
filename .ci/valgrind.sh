#!/usr/bin/env bash
# Complete runs of the solver under valgrind memcheck: no invalid access, no use of an
# uninitialised value, no leak, on instances that end in each way (cost 0, time limit, no
# feasible assignment, repeated literals and thresholds, a malformed file, a directory), and of
# kestrum-maxsat on each input format, compressed input, a portfolio and its errors.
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
cmake --build "$build" -j 4 --target kestrum kestrum-maxsat >/dev/null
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
# arguments of kestrum-maxsat (paths relative to the repository), expected exit status; every
# process of a portfolio writes its own log
maxsat_runs=(
    "--flips 5000 tests/fixtures/maxsat/pigeons_holes_hard.wcnf|30"
    "--proof off --flips 5000 tests/fixtures/maxsat/pigeons_holes_hard.wcnf|10"
    "--flips 5000 tests/fixtures/maxsat/objective_offset.opb|30"
    "--flips 5000 tests/fixtures/tools/cnf_clauses_across_lines.cnf|30"
    "--flips 2000 --format native tests/fixtures/hard_conflict.txt|20"
    "--proof off --flips 2000 --format native tests/fixtures/hard_conflict.txt|0"
    "--flips 2000 tests/fixtures/proof/pigeons_5_in_4.opb|20"
    "tests/fixtures/maxsat/empty_hard_clause.wcnf|20"
    "--flips 2000 --output $work/out.res $work/pigeons.wcnf.xz|30"
    "--jobs 2 --flips 2000 tests/fixtures/maxsat/maxcut_10.cnf|30"
    "--format native tests/fixtures/tools/wcnf_without_top.wcnf|1"
    "--time 1e3 examples/example.wcnf|1"
)
xz -c tests/fixtures/maxsat/pigeons_holes_hard.wcnf > "$work/pigeons.wcnf.xz"
n=0
for r in "${maxsat_runs[@]}"; do
    args=${r%|*}
    want=${r##*|}
    n=$((n + 1))
    log=$logs/maxsat-$n.log
    rm -f "$log".*
    status=0
    # shellcheck disable=SC2086
    (cd "$root" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
        --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --log-file="$log.%p" \
        "$build/kestrum-maxsat" $args >"$log.out" 2>&1) || status=$?
    bad=0
    for l in "$log".[0-9]*; do grep -q "ERROR SUMMARY: 0 errors" "$l" || bad=1; done
    if [ "$status" -ne "$want" ] || [ "$bad" -ne 0 ]; then
        echo "FAIL valgrind kestrum-maxsat $args: status $status (expected $want)"
        cat "$log.out" "$log".[0-9]*
        failed=$((failed + 1))
    else
        echo "ok   valgrind kestrum-maxsat $args"
    fi
done

echo "valgrind: $((${#runs[@]} + ${#maxsat_runs[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
