"""The Python module: problems from lists, files and duck-typed WCNF objects, callbacks, errors,
threads and Ctrl-C."""
import _thread
import lzma
import os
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
    assert r.status == "satisfiable"
    assert r.cost == 2
    assert r.model == [1, -2, 3]
    assert cost_of(r.model, SOFT) == r.cost
    assert r.flips == 20000


def test_soft_threshold_clause_costs_per_missing_literal():
    p = kestrum.Problem()
    p.add_atleast([1, 2, 3], 3, weight=6)  # 2 per missing literal
    p.add_hard([-1])
    r = p.solve(flips=5000)
    assert (r.status, r.cost, r.model) == ("satisfiable", 2, [-1, 2, 3])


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
    runs = {w: p.solve(flips=5000, seed=1, weighting=w) for w in ("auto", "fixed", "aware")}
    assert runs["fixed"].model != runs["aware"].model
    assert (runs["auto"].cost, runs["auto"].model) == (runs["aware"].cost, runs["aware"].model)
    assert p.solve(flips=5000, seed=1).model == runs["auto"].model


class Wcnf:
    """PySAT's WCNF as far as the module reads it, without PySAT."""

    def __init__(self):
        self.hard = [list(c) for c in HARD]
        self.soft = [list(c) for c, _ in SOFT]
        self.wght = [w for _, w in SOFT]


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


@pytest.mark.parametrize("compress", [False, True])
def test_files_plain_and_compressed(tmp_path, compress):
    text = open(os.path.join(EXAMPLES, "example.wcnf"), "rb").read()
    path = tmp_path / ("p.wcnf.xz" if compress else "p.wcnf")
    path.write_bytes(lzma.compress(text) if compress else text)
    r = kestrum.read(str(path)).solve(flips=5000)
    assert r.status == "satisfiable"
    assert r.cost == 3
    assert cost_of(r.model, [([-2], 3), ([3], 2), ([-1], 1)]) == 3


def test_objective_offset_is_in_the_cost():
    r = kestrum.read(os.path.join(FIXTURES, "maxsat", "objective_offset.opb")).solve(flips=5000)
    assert (r.cost, r.model) == (3, [-1, 2, -3])


def test_unsatisfiable_and_unknown():
    assert kestrum.read(os.path.join(FIXTURES, "maxsat", "empty_hard_clause.wcnf")).solve().status == "unsatisfiable"
    p = kestrum.read(os.path.join(FIXTURES, "maxsat", "hard_contradiction.wcnf"))
    r = p.solve(flips=2000)
    assert (r.status, r.cost, r.model) == ("unsatisfiable", None, None)
    p = kestrum.Problem()
    p.add_atleast([1, 2], 2)
    p.add_hard([-1, -2])
    assert p.solve(flips=2000).status == "unknown"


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


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda p: p.add_hard([1, 0]), ValueError, "literal 0 in a clause"),
        (lambda p: p.add_soft([1], weight=-3), ValueError, "weight -3 below 1"),
        (lambda p: p.add_atleast([1, 2], 0), ValueError, "threshold 0 outside"),
        (lambda p: p.solve(assumptions=[0]), ValueError, "literal 0 in a clause"),
        (lambda p: p.solve(weighting="heavy"), ValueError, "weighting 'heavy' is not one of 'auto', 'fixed', 'aware'"),
        (lambda p: kestrum.Problem(object()), AttributeError, "hard"),
    ],
)
def test_bad_input_raises(make, error, message):
    with pytest.raises(error, match=message):
        make(kestrum.Problem())


def test_reader_faults_name_file_and_line(tmp_path):
    missing = str(tmp_path / "missing.wcnf")
    with pytest.raises(kestrum.ReadError, match="^" + missing + ": cannot open"):
        kestrum.read(missing)
    bad = tmp_path / "bad.wcnf"
    bad.write_text("p wcnf 2 1 10\n10 1 3 0\n")
    with pytest.raises(kestrum.ReadError, match="^" + str(bad) + ":2: "):
        kestrum.read(str(bad))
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


def interrupt_soon():
    t = threading.Timer(0.2, _thread.interrupt_main)
    t.start()
    return t


def test_ctrl_c_returns_the_best_found_or_raises_when_asked():
    p = kestrum.read(os.path.join(FIXTURES, "regr_unsat3_soft.txt"))
    interrupt_soon()
    r = p.solve(wall=60)
    assert r.interrupted and r.status == "satisfiable" and r.cost is not None
    interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        p.solve(wall=60, raise_interrupt=True)
