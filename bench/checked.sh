# Sourced by the benchmark scripts that run kestrum-maxsat on real instances: every cost they
# report is the one kestrum-check recounts, never the solver's own.

# Exits naming what is missing unless the build holds both programs.
require_build() {
    for p in kestrum-maxsat kestrum-check; do
        [ -x "build/$p" ] || { echo "build/$p is missing: run make build first" >&2; exit 1; }
    done
}

# checked_cost INSTANCE ANSWER: the cost kestrum-check finds for the answer in file ANSWER (its
# verdict kept beside it in ANSWER.check), or "inf" when the answer is infeasible or missing.
checked_cost() {
    if build/kestrum-check --format native "$1" "$2" > "$2.check" 2>&1; then
        sed -n 's/^cost: //p' "$2.check"
    else
        echo inf
    fi
}
