#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer harnesses of fuzz/ with clang and the address and undefined-
# behaviour sanitizers, replays every seed and test fixture once, then runs each harness for a
# bounded time on a scratch copy of its seed corpus (the repository's corpus never grows here).
# Any crash, sanitizer report, leak, time-out or memory blow-up fails the run; the input that
# caused it is printed and kept under the build tree.
#
# A harness fuzz/fuzz_NAME.cpp has its seeds in fuzz/corpus/NAME/ and may have fuzz/NAME.dict.
# KESTRUM_FUZZ_SECONDS (default 60) bounds each harness; KESTRUM_FUZZ_BUILD names the build tree.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
root=$PWD
build=${KESTRUM_FUZZ_BUILD:-build-fuzz}
case $build in /*) ;; *) build=$root/$build ;; esac
seconds=${KESTRUM_FUZZ_SECONDS:-60}

# clang++ alone is not enough: -fsanitize=fuzzer needs the compiler-rt runtime package.
links_fuzzer() {
    local probe
    probe=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n' >"$probe/p.cpp"
    command -v clang++ >/dev/null && clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null
    local ok=$?
    rm -rf "$probe"
    return $ok
}
if ! links_fuzzer; then
    echo "installing: clang libclang-rt-14-dev"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq clang libclang-rt-14-dev
    links_fuzzer || { echo "clang cannot link libFuzzer programs"; exit 1; }
fi

cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j 4 >/dev/null

export UBSAN_OPTIONS=print_stacktrace=1
passed=0 failed=0
for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    name=${name#fuzz_}
    bin=$build/fuzz_$name
    seeds=$root/fuzz/corpus/$name
    logs=$build/logs/$name
    rm -rf "$logs"
    mkdir -p "$logs/artifacts"

    # Replay: every seed, and the test fixtures of the same kind.
    replay=("$seeds"/*)
    case $name in
        instance) replay+=("$root"/tests/fixtures/*.txt "$root"/examples/*.txt) ;;
        convert) replay+=("$root"/tests/fixtures/tools/*.cnf "$root"/tests/fixtures/tools/*.wcnf
                          "$root"/tests/fixtures/tools/*.opb) ;;
    esac
    if ! "$bin" -runs=1 "${replay[@]}" >"$logs/replay.log" 2>&1; then
        echo "FAIL fuzz_$name on $(grep -a '^Running: ' "$logs/replay.log" | tail -1 | cut -d' ' -f2-)"
        grep -a -v '^Running: \|^Executed \|^INFO' "$logs/replay.log" | head -30
        failed=$((failed + 1))
        continue
    fi

    work=$(mktemp -d)
    cp -r "$seeds"/. "$work"/
    dict=()
    [ -f "fuzz/$name.dict" ] && dict=(-dict="$root/fuzz/$name.dict")
    status=0
    "$bin" "$work" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$logs/artifacts/" -print_final_stats=1 >"$logs/fuzz.log" 2>&1 || status=$?
    rm -rf "$work"
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$logs/artifacts")" ]; then
        echo "FAIL fuzz_$name (status $status); log: $logs/fuzz.log"
        grep -a -B2 -A40 "ERROR\|runtime error\|fuzz_$name:" "$logs/fuzz.log" | head -60
        for a in "$logs"/artifacts/*; do
            [ -f "$a" ] || continue
            echo "input $a:"
            od -c "$a" | head -40
        done
        failed=$((failed + 1))
    else
        echo "ok   fuzz_$name: $(grep -a 'stat::number_of_executed_units' "$logs/fuzz.log" | awk '{print $2}') inputs in ${seconds}s"
        passed=$((passed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
