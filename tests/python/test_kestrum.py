"""The Python module: problems from lists, files and duck-typed WCNF objects, callbacks, errors,
threads and Ctrl-C."""
import _thread
import decimal
import lzma
import math
import os
import subprocess
import sys
import threading

import pytest

import kestrum

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures")
EXAMPLES = os.path.join(HERE, "..", "..", "examples")

# x1 or x2 hard; soft: x1 (weight 3), x2 (weight 2), not x1 or not x2 (weight 4); x3: at least 2 of
# x1..x3 hard. Least cost 2: x1 and x3 true, x2 false.
HARD = [[1, 2]]
SOFT = [([1], 3), ([2], 2), ([-1, -2], 4)]


def small_problem():
    p = kestrum.Problem()
    for c in HARD:
        p.add_hard(c)
    for c, w in SOFT:
        p.add_soft(c, weight=w)
    p.add_atleast([1, 2, 3], 2)
    return p


def cost_of(model, soft):
    true = set(model)
    return sum(w for c, w in soft if not any(l in true for l in c))


def test_lists_give_a_checked_least_cost():
    r = small_problem().solve(flips=20000)
    assert (r.status, r.lower_bound) == ("optimum", 2), "the lower bound proves it"
    assert r.cost == 2
    assert r.model == [1, -2, 3]
    assert cost_of(r.model, SOFT) == r.cost
    r = small_problem().solve(flips=20000, proof=False)
    assert (r.status, r.cost, r.lower_bound, r.flips) == ("satisfiable", 2, None, 20000)
    p = kestrum.Problem()
    p.add_soft([1], weight=4)
    for proof in (True, False):
        r = p.solve(flips=100, proof=proof)
        assert (r.status, r.cost, r.lower_bound) == ("optimum", 0, 0), "cost 0 proves a bound of 0"


def test_soft_threshold_clause_costs_per_missing_literal():
    p = kestrum.Problem()
    p.add_atleast([1, 2, 3], 3, weight=6)  # 2 per missing literal
    p.add_hard([-1])
    r = p.solve(flips=5000)
    assert (r.status, r.cost, r.model) == ("optimum", 2, [-1, 2, 3])


def test_same_seed_and_budget_repeat_and_assumptions_hold_once():
    p = kestrum.read(os.path.join(FIXTURES, "maxsat", "pigeons_holes_hard.wcnf"))
    a = p.solve(flips=3000, seed=5)
    b = p.solve(flips=3000, seed=5)
    assert (a.cost, a.model) == (b.cost, b.model)
    forced = p.solve(flips=3000, assumptions=[-1, -2, -3])
    assert all(l < 0 for l in forced.model[:3])
    assert p.solve(flips=3000, seed=5).model == a.model


def test_weighting_follows_the_soft_weights_unless_told():
    # On this weighted problem the two rules take different courses; auto takes the weight-aware one.
    p = kestrum.read(os.path.join(FIXTURES, "maxsat", "weighted_3sat.wcnf"))
    # The search alone: the bound proves the optimum before the courses part.
    runs = {w: p.solve(flips=5000, seed=1, weighting=w, proof=False) for w in ("auto", "fixed", "aware")}
    assert runs["fixed"].model != runs["aware"].model
    assert (runs["auto"].cost, runs["auto"].model) == (runs["aware"].cost, runs["aware"].model)
    assert p.solve(flips=5000, seed=1, proof=False).model == runs["auto"].model


class Wcnf:
    """PySAT's WCNF and WCNFPlus by their attributes, without PySAT: hard, soft, wght, and for a
    WCNFPlus atms (pairs [lits, k]: at most k of lits true), nv and topw as PySAT keeps them."""

    def __init__(self, hard=HARD, soft=SOFT, atms=None, nv=None):
        self.hard = [list(c) for c in hard]
        self.soft = [list(c) for c, _ in soft]
        self.wght = [w for _, w in soft]
        if atms is not None:
            self.atms = [[list(l), k] for l, k in atms]
        lits = [abs(l) for c in self.hard + self.soft + [l for l, _ in (atms or [])] for l in c]
        self.nv = max(lits, default=0) if nv is None else nv
        self.topw = 1 + sum(map(float, self.wght))
        self.comments = []


def test_duck_typed_wcnf_is_the_same_problem_as_lists():
    p = kestrum.Problem()
    for c in HARD:
        p.add_hard(c)
    for c, w in SOFT:
        p.add_soft(c, weight=w)
    want = p.solve(flips=4000, seed=3)
    for q in (kestrum.Problem(Wcnf()), kestrum.from_wcnf(Wcnf())):
        got = q.solve(flips=4000, seed=3)
        assert (got.status, got.cost, got.model, got.flips) == (want.status, want.cost, want.model, want.flips)


def test_wcnfplus_at_most_constraints_hold():
    # x1 and x2 hard, at most one of them: unsatisfiable (RC2 says so); without the AtMost the
    # least cost is 2, the answer given when atms was dropped.
    plus = Wcnf(hard=[[1], [2]], soft=[([-1], 1), ([-2], 1)], atms=[([1, 2], 1)])
    r = kestrum.Problem(plus).solve(flips=20000)
    assert (r.status, r.model) == ("unsatisfiable", None)
    del plus.atms
    assert kestrum.Problem(plus).solve(flips=20000).cost == 2
    # Each of x1..x3 wanted, at most one of them true, x4 free, at most 0 of [-4, 5] (x4 true, x5
    # false), an AtMost as long as its list (always true), and nv 7: least cost 3, x1 alone, and
    # a model of 7 entries as PySAT's solvers give.
    plus = Wcnf(hard=[], soft=[([1], 3), ([2], 2), ([3], 1)],
                atms=[([1, 2, 3], 1), ([-4, 5], 0), ([6, -6], 2)], nv=7)
    r = kestrum.Problem(plus).solve(flips=20000)
    assert (r.status, r.cost, r.model) == ("optimum", 3, [1, -2, -3, 4, -5, -6, -7])
    assert kestrum.Problem(plus).num_vars == 7
    # A negative bound can never hold.
    assert kestrum.Problem(Wcnf(hard=[], soft=[([1], 1)], atms=[([1], -1)])).solve(flips=100).status == "unsatisfiable"


def test_wcnf_weights_whole_floats_and_decimals_are_exact_fractions_refused():
    exact = [([1], 3.0), ([2], decimal.Decimal("2")), ([-1, -2], 4)]
    r = kestrum.Problem(Wcnf(soft=exact)).solve(flips=4000, seed=3)
    assert (r.cost, r.model) == (2, [1, -2])
    for w in (2.5, decimal.Decimal("0.1"), math.nan, math.inf):
        with pytest.raises(ValueError, match=r"^weight of wcnf\.soft\[1\] .* is not a whole number"):
            kestrum.Problem(Wcnf(soft=[([1], 3), ([2], w)]))


@pytest.mark.parametrize("compress", [False, True])
def test_files_plain_and_compressed(tmp_path, compress):
    text = open(os.path.join(EXAMPLES, "example.wcnf"), "rb").read()
    path = tmp_path / ("p.wcnf.xz" if compress else "p.wcnf")
    path.write_bytes(lzma.compress(text) if compress else text)
    r = kestrum.read(str(path)).solve(flips=5000)
    assert r.status == "optimum"
    assert r.cost == 3
    assert cost_of(r.model, [([-2], 3), ([3], 2), ([-1], 1)]) == 3


def test_objective_offset_is_in_the_cost():
    seen = []
    r = kestrum.read(os.path.join(FIXTURES, "maxsat", "objective_offset.opb")).solve(
        flips=5000, on_improve=lambda cost, model: seen.append(cost))
    assert (r.cost, r.model) == (3, [-1, 2, -3])
    assert seen[-1] == 3, "the improvements' costs carry the offset too"
    assert (r.status, r.lower_bound) == ("optimum", 3), "so does the bound"


def test_unsatisfiable_and_unknown():
    assert kestrum.read(os.path.join(FIXTURES, "maxsat", "empty_hard_clause.wcnf")).solve().status == "unsatisfiable"
    p = kestrum.read(os.path.join(FIXTURES, "maxsat", "hard_contradiction.wcnf"))
    r = p.solve(flips=2000)
    assert (r.status, r.cost, r.model) == ("unsatisfiable", None, None)
    p = kestrum.Problem()
    p.add_atleast([1, 2], 2)
    p.add_hard([-1, -2])
    r = p.solve(flips=2000)
    assert (r.status, r.lower_bound) == ("unsatisfiable", None), "proven so by the bound: no cost to bound"
    assert p.solve(flips=2000, proof=False).status == "unknown"
    # An evident contradiction ends a solve before the bound runs: no bound, not the last solve's.
    p = small_problem()
    assert p.solve(flips=2000).lower_bound == 2
    r = p.solve(flips=2000, assumptions=[1, -1])
    assert (r.status, r.lower_bound) == ("unsatisfiable", None)


def test_improvements_are_reported_and_can_stop_the_search():
    p = kestrum.Problem()
    p.add_atleast(list(range(1, 9)), 4)
    for v in range(1, 9):
        p.add_soft([-v], weight=v)
    seen = []

    def note(cost, model):
        assert cost == sum(l for l in model if l > 0)
        seen.append(cost)

    r = p.solve(flips=20000, on_improve=note)
    assert seen == sorted(seen, reverse=True) and len(set(seen)) == len(seen)
    assert seen[-1] == r.cost == 10
    first = []
    r = p.solve(flips=20000, on_improve=lambda cost, model: first.append(cost) or True)
    assert len(first) == 1 and r.cost == first[0]


def test_an_exception_in_the_callback_propagates():
    def fail(cost, model):
        raise RuntimeError("from the callback")

    with pytest.raises(RuntimeError, match="from the callback"):
        small_problem().solve(flips=1000, on_improve=fail)


class Cnf:
    def __init__(self):
        self.clauses, self.nv = [[1, 2]], 2


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda p: p.add_hard([1, 0]), ValueError, "literal 0 in a clause"),
        (lambda p: p.add_hard("12"), TypeError, "^lits must be a list of literals .*, not str$"),
        (lambda p: p.add_hard(12), TypeError, "^lits must be a list of literals .*, not int$"),
        (lambda p: p.add_hard([1, 2.0]), TypeError, "^lits: literal must be an integer, not float$"),
        (lambda p: p.add_hard([2**40]), ValueError, "literal 1099511627776 outside the 32-bit range"),
        (lambda p: p.add_soft([1], weight=-3), ValueError, "weight -3 below 1"),
        (lambda p: p.add_soft([1], weight="3"), TypeError, "^weight must be an integer, not str$"),
        (lambda p: p.add_atleast([1, 2], 0), ValueError, "threshold 0 outside"),
        (lambda p: p.add_atleast([1, 2], None), TypeError, "^k must be an integer, not NoneType$"),
        (lambda p: kestrum.Problem(object()), TypeError, "^a WCNF needs .* object has no attribute 'hard'$"),
        (lambda p: kestrum.Problem(Cnf()), TypeError, "a CNF: add its clauses by add_hard"),
        (lambda p: kestrum.Problem(Wcnf(soft=[([1], 1), ([], 2)])), ValueError, r"^wcnf\.soft\[1\]: a soft clause without"),
        (lambda p: kestrum.Problem(Wcnf(hard=[[1], [0]])), ValueError, r"^wcnf\.hard\[1\]: literal 0"),
        (lambda p: kestrum.Problem(Wcnf(atms=[([1, 2], 1.5)])), TypeError, r"^wcnf\.atms\[0\]: the bound must be an integer"),
        (lambda p: kestrum.Problem(Wcnf(atms=[([1, 2], 1)])).add_wcnf(type("Plus", (), {
            "hard": [], "soft": [], "wght": [], "atms": [[[1, 2], [3, 4], 1]]})()),
         ValueError, r"^wcnf\.atms\[0\] is \[\[1, 2\], \[3, 4\], 1\]: Kestrum reads AtMost constraints \[lits, k\] only"),
        (lambda p: p.solve(assumptions=[0]), ValueError, "literal 0 in a clause"),
        (lambda p: p.solve(weighting="heavy"), ValueError, "weighting 'heavy' is not one of 'auto', 'fixed', 'aware'"),
        (lambda p: p.solve(time=math.nan), ValueError, "^time must be a finite number of seconds >= 0, not nan$"),
        (lambda p: p.solve(time=-1), ValueError, "^time must be a finite number of seconds >= 0, not -1$"),
        (lambda p: p.solve(wall=math.inf), ValueError, "^wall must be a finite number of seconds >= 0, not inf$"),
        (lambda p: p.solve(time="1"), TypeError, "^time must be a number of seconds or None, not str$"),
        (lambda p: p.solve(flips=-1), ValueError, "^flips must be >= 0, not -1$"),
        (lambda p: p.solve(flips=1.5), TypeError, "^flips must be an integer, not float$"),
        (lambda p: p.solve(seed=2**32), ValueError, r"^seed must be in 0\.\.2\^32 - 1, not 4294967296$"),
        (lambda p: p.solve(seed=-1), ValueError, r"^seed must be in 0\.\.2\^32 - 1, not -1$"),
        (lambda p: p.solve(on_improve=3), TypeError, "^on_improve must be callable or None, not int$"),
        (lambda p: p.solve(proof="no"), TypeError, "^proof must be True or False, not str$"),
        # A call that fits no signature gets Python's own message, not a list of overloads.
        (lambda p: p.solve(tme=3), TypeError, r"^solve\(\) got an unexpected keyword argument 'tme'$"),
        (lambda p: p.solve(5), TypeError, r"^solve\(\) takes 0 positional arguments but 1 was given$"),
        (lambda p: p.add_hard(), TypeError, r"^add_hard\(\) missing required argument 'lits'$"),
        (lambda p: p.add_soft([1], lits=[2]), TypeError, r"^add_soft\(\) got multiple values for argument 'lits'$"),
        (lambda p: kestrum.read(os.path.join(EXAMPLES, "example.wcnf") + "\0junk"), ValueError, "holds a NUL byte$"),
        (lambda p: kestrum.read(3.5), TypeError, "^path must be a str or os.PathLike, not float$"),
    ],
)
def test_bad_input_raises(make, error, message):
    p = kestrum.Problem()
    with pytest.raises(error, match=message):
        make(p)
    # A refused argument leaves the problem as it was.
    p.add_hard([1])
    assert p.solve(flips=100).model == [1]


def test_reader_faults_name_file_and_line(tmp_path):
    missing = str(tmp_path / "missing.wcnf")
    with pytest.raises(kestrum.ReadError, match="^" + missing + ": cannot open"):
        kestrum.read(missing)
    bad = tmp_path / "bad.wcnf"
    bad.write_text("p wcnf 2 1 10\n10 1 3 0\n")
    with pytest.raises(kestrum.ReadError, match="^" + str(bad) + ":2: "):
        kestrum.read(str(bad))
    # A source of zeros that never ends is refused at its first byte.
    with pytest.raises(kestrum.ReadError, match="^/dev/zero:1: NUL byte where text is expected$"):
        kestrum.read("/dev/zero")
    assert issubclass(kestrum.ReadError, ValueError)


def test_threads_give_their_single_thread_results():
    files = ["regr_unsat3_soft.txt", os.path.join("maxsat", "pigeons_holes_hard.wcnf")]
    problems = [kestrum.read(os.path.join(FIXTURES, f)) for f in files]
    alone = [p.solve(flips=200000, seed=2).model for p in problems]
    together = [None, None]

    def run(i):
        together[i] = problems[i].solve(flips=200000, seed=2).model

    threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_one_problem_solved_by_two_threads_refuses_the_second():
    p = kestrum.read(os.path.join(FIXTURES, "regr_unsat3_soft.txt"))
    alone = p.solve(flips=200000, seed=2)
    started, tried = threading.Event(), threading.Event()
    got = {}

    def hold(cost, model):
        started.set()
        tried.wait(10)

    def run():
        got["result"] = p.solve(flips=200000, seed=2, on_improve=hold)

    t = threading.Thread(target=run)
    t.start()
    assert started.wait(10)
    for second in (lambda: p.solve(flips=10, seed=7), lambda: p.add_hard([1])):
        with pytest.raises(RuntimeError, match="^Problem\\.(solve|add_hard): this problem is being solved"):
            second()
    assert p.num_vars == 20
    tried.set()
    t.join()
    r = got["result"]
    assert (r.cost, r.model, r.flips) == (alone.cost, alone.model, alone.flips)
    # Free again once that solve has returned.
    assert p.solve(flips=200000, seed=2).model == alone.model


def interrupt_soon():
    t = threading.Timer(0.2, _thread.interrupt_main)
    t.start()
    return t


def test_ctrl_c_returns_the_best_found_or_raises_when_asked():
    p = kestrum.read(os.path.join(FIXTURES, "regr_unsat3_soft.txt"))
    interrupt_soon()
    r = p.solve(wall=60, proof=False)  # the bound would prove the optimum before the interrupt
    assert r.interrupted and r.status == "satisfiable" and r.cost is not None
    interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        p.solve(wall=60, raise_interrupt=True, proof=False)


def test_ctrl_c_inside_on_improve_returns_the_best_found():
    p = kestrum.read(os.path.join(FIXTURES, "regr_unsat3_soft.txt"))
    seen = []

    def note(cost, model):
        seen.append((cost, model))
        if len(seen) == 2:
            _thread.interrupt_main()
            for _ in range(100000):  # the handler runs here, inside the callback
                pass

    r = p.solve(wall=60, on_improve=note, proof=False)
    assert len(seen) == 2
    assert r.interrupted and r.status == "satisfiable" and (r.cost, r.model) == seen[-1]
    seen.clear()
    with pytest.raises(KeyboardInterrupt):
        p.solve(wall=60, on_improve=note, raise_interrupt=True, proof=False)


@pytest.mark.parametrize(
    "name, compress, out",
    [
        ("example.wcnf", True, "optimum 3\nv 1 -2 -3\n"),
        ("example.opb", False, "optimum 4\nv 1 -2 -3 4\n"),
        (os.path.join("..", "tests", "fixtures", "maxsat", "pigeons_4_in_3.cnf"), False, "optimum 1\n"),
    ],
)
def test_the_example_reads_every_format(tmp_path, name, compress, out):
    path = os.path.join(EXAMPLES, name)
    if compress:
        packed = tmp_path / (os.path.basename(name) + ".xz")
        packed.write_bytes(lzma.compress(open(path, "rb").read()))
        path = str(packed)
    run = subprocess.run([sys.executable, os.path.join(EXAMPLES, "python", "solve_wcnf.py"), path, "0.2"],
                         capture_output=True, text=True, check=True)
    assert run.stdout.startswith(out)
