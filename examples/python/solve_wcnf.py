"""Solves a WCNF file for 2 s with the kestrum module, prints cost and model, and checks them."""
import sys

import kestrum

path = sys.argv[1] if len(sys.argv) > 1 else "examples/example.wcnf"
result = kestrum.read(path).solve(time=2)
print(result.status, result.cost)
print("v", *result.model)

# Every hard clause holds, and the false soft clauses weigh what the cost says.
true, top, cost = set(result.model), None, 0
for line in open(path):
    f = line.split()
    if not f or f[0] == "c":
        continue
    if f[0] == "p":
        top = f[4] if len(f) > 4 else None
        continue
    if not any(int(x) in true for x in f[1:-1]):
        assert f[0] not in ("h", top), "hard clause false: " + line
        cost += int(f[0])
assert cost == result.cost, (cost, result.cost)
