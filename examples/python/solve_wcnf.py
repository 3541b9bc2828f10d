"""Solves a problem file with the kestrum module and prints the status, the cost and the model.

    python3 solve_wcnf.py FILE [SECONDS]

FILE is in any format and compression kestrum-maxsat reads (WCNF, CNF, OPB, the solver's own;
gzip, xz, bzip2, zstd), told by its content; SECONDS of CPU, 2 by default."""
import sys

import kestrum

path = sys.argv[1] if len(sys.argv) > 1 else "examples/example.wcnf"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 2
try:
    problem = kestrum.read(path)
except kestrum.ReadError as e:
    sys.exit("c error: " + str(e))
result = problem.solve(time=seconds)
print(result.status, result.cost)
if result.model is not None:
    print("v", *result.model)
