// The Python module kestrum over the C API of include/kestrum/ipamir.h. The search runs with the
// GIL released; callbacks and the Ctrl-C test take it back for the moment they need it.
//
// Every argument is taken as a Python object and converted here, so that a wrong type or value
// is a TypeError or ValueError naming the argument, never a dump of pybind11's overloads.
#include <kestrum/ipamir.h>
#include <kestrum_version.h>
#include <pybind11/pybind11.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Seconds between two looks at Python's pending signals during a solve.
const double SIGNAL_TEST_INTERVAL = 0.05;

PyObject *read_error_type;  // kestrum.ReadError, alive as long as the process

std::string type_name(py::handle h) { return Py_TYPE(h.ptr())->tp_name; }

std::string repr_of(py::handle h) { return py::repr(h).cast<std::string>(); }

// A Python integer (or an object with __index__) as a long long; what names it in the messages.
long long integer(py::handle h, const std::string &what) {
    if (!PyIndex_Check(h.ptr())) throw py::type_error(what + " must be an integer, not " + type_name(h));
    py::object i = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
    if (!i) throw py::error_already_set();
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (overflow) throw py::value_error(what + " " + repr_of(h) + " outside the 64-bit range");
    return v;
}

// The literals of an iterable of non-zero integers within 32 bits. A string is refused although
// it iterates, since its characters are no literals.
std::vector<int32_t> literals(py::handle lits, const std::string &what) {
    if (PyUnicode_Check(lits.ptr()) || PyBytes_Check(lits.ptr()) || !py::isinstance<py::iterable>(lits))
        throw py::type_error(what + " must be a list of literals (non-zero integers), not " + type_name(lits));
    std::vector<int32_t> out;
    for (py::handle h : lits) {
        long long l = integer(h, what + ": literal");
        if (l == 0) throw py::value_error(what + ": literal 0 in a clause");
        if (l > INT32_MAX || l < -INT32_MAX) throw py::value_error(what + ": literal " + std::to_string(l) + " outside the 32-bit range");
        out.push_back((int32_t)l);
    }
    return out;
}

// A weight: an integer, or a float or Decimal of a whole value (PySAT reads "5.0" as such), within
// 1..2^63 - 2. Other fractions are refused rather than rounded: a rounded weight changes which
// assignment is best.
uint64_t weight_value(py::handle w, const std::string &what) {
    long long v;
    if (PyIndex_Check(w.ptr())) {
        v = integer(w, what);
    } else if (PyNumber_Check(w.ptr()) && !PyComplex_Check(w.ptr())) {
        if (PyFloat_Check(w.ptr()) && !std::isfinite(PyFloat_AsDouble(w.ptr())))
            throw py::value_error(what + " " + repr_of(w) + " is not a whole number");
        py::object i = py::reinterpret_steal<py::object>(PyNumber_Long(w.ptr()));
        if (!i) throw py::error_already_set();
        if (!w.equal(i))
            throw py::value_error(what + " " + repr_of(w) + " is not a whole number: Kestrum's weights are integers "
                                  "(multiply all weights by a power of 10 to keep their ratios)");
        v = integer(i, what);
    } else {
        throw py::type_error(what + " must be an integer, not " + type_name(w));
    }
    if (v < 1 || (unsigned long long)v > (unsigned long long)INT64_MAX - 1)
        throw py::value_error(what + " " + std::to_string(v) + (v < 1 ? " below 1" : " above 2^63 - 2"));
    return (uint64_t)v;
}

// A limit in seconds: None for none, else a finite number >= 0.
double seconds(py::handle t, const char *name) {
    if (t.is_none()) return -1;
    if (PyBool_Check(t.ptr()) || !(PyFloat_Check(t.ptr()) || PyIndex_Check(t.ptr())))
        throw py::type_error(std::string(name) + " must be a number of seconds or None, not " + type_name(t));
    double v = PyFloat_AsDouble(t.ptr());
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (!(v >= 0) || std::isinf(v))
        throw py::value_error(std::string(name) + " must be a finite number of seconds >= 0, not " + repr_of(t));
    return v;
}

double now_wall() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

struct Result {
    std::string status;
    py::object cost = py::none();
    py::object model = py::none();
    unsigned long long flips = 0;
    bool interrupted = false;
    py::object lower_bound = py::none();
};

// A problem is one C handle, which one thread at a time may use. Every method runs with the GIL
// held until solve releases it, so the flag solving, set and cleared under the GIL, keeps a
// second thread (or the solve's own callback) from using the handle while it searches.
class Problem {
public:
    Problem() : s(ipamir_init()) {
        if (!s) throw std::bad_alloc();
    }
    ~Problem() { ipamir_release(s); }
    Problem(const Problem &) = delete;
    Problem &operator=(const Problem &) = delete;

    void add_hard(py::object lits) {
        idle("add_hard");
        std::vector<int32_t> l = literals(lits, "lits");
        if (kestrum_add_hard_atleast(s, l.data(), l.size(), 1) != 0) throw py::value_error(kestrum_error(s));
    }
    void add_soft(py::object lits, py::object weight) {
        idle("add_soft");
        std::vector<int32_t> l = literals(lits, "lits");
        if (kestrum_add_soft_atleast(s, l.data(), l.size(), 1, weight_value(weight, "weight")) != 0)
            throw py::value_error(kestrum_error(s));
    }
    void add_atleast(py::object lits, py::object k, py::object weight) {
        idle("add_atleast");
        std::vector<int32_t> l = literals(lits, "lits");
        long long t = integer(k, "k");
        if (t < 1 || t > INT32_MAX) throw py::value_error("threshold " + std::to_string(t) + " outside 1..2^31 - 1");
        int r = weight.is_none() ? kestrum_add_hard_atleast(s, l.data(), l.size(), (int32_t)t)
                                 : kestrum_add_soft_atleast(s, l.data(), l.size(), (int32_t)t, weight_value(weight, "weight"));
        if (r != 0) throw py::value_error(kestrum_error(s));
    }
    void add_wcnf(py::object wcnf);
    void read(py::object path);
    // Another thread may ask while the handle searches: then the count from before the solve.
    int num_vars() const { return std::max(min_vars, solving ? vars_before_solve : kestrum_num_vars(s)); }

    Result solve(py::object time, py::object wall, py::object flips, py::object seed, py::object weighting, py::object proof,
                 py::object on_improve, py::object assumptions, py::object raise_interrupt);

private:
    void *s;
    int min_vars = 0;      // a model has at least this many entries: the nv of an added WCNF
    bool solving = false;  // a solve of this problem is under way
    int vars_before_solve = 0;

    void idle(const char *method) const {
        if (solving)
            throw std::runtime_error(std::string("Problem.") + method +
                                  ": this problem is being solved (by another thread, or this is its on_improve "
                                  "callback); a problem solves once at a time: give each thread its own Problem");
    }

    // What the callbacks of one solve share; they run in the solving thread.
    struct Solve_state {
        Problem *problem;
        py::object on_improve;
        bool watch_signals;       // on the main thread, where Python handles signals
        double next_signal_test;
        bool interrupted = false;
        py::object error;         // an exception a callback raised, or the one a signal handler raised
    };
    static int terminate(void *p);
    static int improve(void *p, uint64_t cost);
    py::list model_list();
};

// PySAT's WCNF and WCNFPlus, read by their attributes: hard and soft (lists of clauses), wght (the
// soft clauses' weights), atms (WCNFPlus: pairs [lits, k], each "at most k of lits are true",
// always hard) and nv (the number of variables). topw and comments say nothing the clauses do not.
// Everything is checked before anything is added, so a refused object leaves the problem as it was.
void Problem::add_wcnf(py::object wcnf) {
    idle("add_wcnf");
    for (const char *a : {"hard", "soft", "wght"})
        if (!py::hasattr(wcnf, a)) {
            std::string has = py::hasattr(wcnf, "clauses") ? " (a CNF: add its clauses by add_hard)" : "";
            throw py::type_error("a WCNF needs PySAT's attributes hard, soft and wght; " + type_name(wcnf) + has +
                                 " has no attribute '" + a + "'");
        }
    py::object hard = wcnf.attr("hard"), soft = wcnf.attr("soft"), wght = wcnf.attr("wght");
    py::object atms = py::getattr(wcnf, "atms", py::none());
    struct Clause {
        std::vector<int32_t> lits;
        int32_t k;
        uint64_t weight;  // 0: hard
    };
    std::vector<Clause> clauses;
    auto items = [](py::handle list, const char *name) {
        if (!py::isinstance<py::sequence>(list) || PyUnicode_Check(list.ptr()))
            throw py::type_error(std::string("wcnf.") + name + " must be a list, not " + type_name(list));
        return py::reinterpret_borrow<py::sequence>(list);
    };
    py::sequence hard_list = items(hard, "hard"), soft_list = items(soft, "soft"), wght_list = items(wght, "wght");
    if (py::len(soft_list) != py::len(wght_list))
        throw py::value_error("wcnf.soft holds " + std::to_string(py::len(soft_list)) + " clauses and wcnf.wght " +
                              std::to_string(py::len(wght_list)) + " weights");
    for (size_t i = 0; i < py::len(hard_list); ++i)
        clauses.push_back({literals(hard_list[i], "wcnf.hard[" + std::to_string(i) + "]"), 1, 0});
    for (size_t i = 0; i < py::len(soft_list); ++i) {
        std::string name = "wcnf.soft[" + std::to_string(i) + "]";
        std::vector<int32_t> l = literals(soft_list[i], name);
        if (l.empty()) throw py::value_error(name + ": a soft clause without literals");
        clauses.push_back({l, 1, weight_value(wght_list[i], "weight of " + name)});
    }
    if (!atms.is_none()) {
        py::sequence atm_list = items(atms, "atms");
        for (size_t i = 0; i < py::len(atm_list); ++i) {
            std::string name = "wcnf.atms[" + std::to_string(i) + "]";
            py::object atm = atm_list[i];
            if (!py::isinstance<py::sequence>(atm) || PyUnicode_Check(atm.ptr()) || py::len(atm) != 2)
                throw py::value_error(name + " is " + repr_of(atm) + ": Kestrum reads AtMost constraints [lits, k] only");
            py::sequence pair = py::reinterpret_borrow<py::sequence>(atm);
            std::vector<int32_t> l = literals(pair[0], name);
            long long k = integer(pair[1], name + ": the bound");
            long long n = (long long)l.size();
            if (k >= n) continue;  // holds whatever the values
            // At most k of L true is at least |L| - k of their negations true; a negative k is
            // unsatisfiable, which the threshold |L| + 1 says.
            for (int32_t &lit : l) lit = -lit;
            clauses.push_back({l, (int32_t)(k < 0 ? n + 1 : n - k), 0});
        }
    }
    long long nv = 0;
    if (py::hasattr(wcnf, "nv")) {
        nv = integer(wcnf.attr("nv"), "wcnf.nv");
        if (nv < 0 || nv > INT32_MAX) throw py::value_error("wcnf.nv " + std::to_string(nv) + " outside 0..2^31 - 1");
    }
    for (const Clause &c : clauses) {
        int r = c.weight == 0 ? kestrum_add_hard_atleast(s, c.lits.data(), c.lits.size(), c.k)
                              : kestrum_add_soft_atleast(s, c.lits.data(), c.lits.size(), c.k, c.weight);
        if (r != 0) throw py::value_error(kestrum_error(s));
    }
    min_vars = std::max(min_vars, (int)nv);
}

void Problem::read(py::object path) {
    idle("read");
    py::object p;
    try {
        p = py::module_::import("os").attr("fsencode")(path);
    } catch (py::error_already_set &) {
        throw py::type_error("path must be a str or os.PathLike, not " + type_name(path));
    }
    std::string name = p.cast<std::string>();
    if (name.find('\0') != std::string::npos) throw py::value_error("path " + repr_of(path) + " holds a NUL byte");
    if (kestrum_read(s, name.c_str()) != 0) {
        PyErr_SetString(read_error_type, kestrum_error(s));
        throw py::error_already_set();
    }
    min_vars = 0;
}

py::list Problem::model_list() {
    py::list m;
    for (int v = 1, n = std::max(min_vars, kestrum_num_vars(s)); v <= n; ++v) m.append(ipamir_val_lit(s, v) > 0 ? v : -v);
    return m;
}

// Every 1000 steps of a try and every few thousand units of its set-up; Python's pending signals
// are looked at no more often than every SIGNAL_TEST_INTERVAL, since that takes the GIL.
int Problem::terminate(void *p) {
    Solve_state &st = *static_cast<Solve_state *>(p);
    if (!st.watch_signals) return 0;
    double t = now_wall();
    if (t < st.next_signal_test) return 0;
    st.next_signal_test = t + SIGNAL_TEST_INTERVAL;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return 0;
    py::error_already_set e;
    st.interrupted = e.matches(PyExc_KeyboardInterrupt);
    if (!st.interrupted) st.error = py::reinterpret_borrow<py::object>(e.value());
    return 1;
}

// A Ctrl-C while the callback runs raises KeyboardInterrupt inside it: that is an interruption
// like one the terminate test sees, and the best found so far is kept.
int Problem::improve(void *p, uint64_t cost) {
    Solve_state &st = *static_cast<Solve_state *>(p);
    py::gil_scoped_acquire gil;
    try {
        py::object total = py::int_(cost) + py::int_(kestrum_objective_offset(st.problem->s));
        return py::bool_(st.on_improve(total, st.problem->model_list())) ? 1 : 0;
    } catch (py::error_already_set &e) {
        if (e.matches(PyExc_KeyboardInterrupt)) st.interrupted = true;
        else st.error = py::reinterpret_borrow<py::object>(e.value());
        return 1;
    }
}

Result Problem::solve(py::object time, py::object wall, py::object flips, py::object seed, py::object weighting, py::object proof,
                      py::object on_improve, py::object assumptions, py::object raise_interrupt) {
    idle("solve");
    // Every argument is checked before the handle is touched.
    if (!PyUnicode_Check(weighting.ptr()))
        throw py::type_error("weighting must be a str, not " + type_name(weighting));
    std::string w = weighting.cast<std::string>();
    int rule = w == "auto" ? KESTRUM_WEIGHTING_AUTO
               : w == "fixed" ? KESTRUM_WEIGHTING_FIXED
               : w == "aware" ? KESTRUM_WEIGHTING_AWARE
                              : -1;
    if (rule < 0) throw py::value_error("weighting '" + w + "' is not one of 'auto', 'fixed', 'aware'");
    double cpu = seconds(time, "time"), wall_seconds = seconds(wall, "wall");
    unsigned long long budget = KESTRUM_NO_LIMIT;
    if (!flips.is_none()) {
        long long f = integer(flips, "flips");
        if (f < 0) throw py::value_error("flips must be >= 0, not " + std::to_string(f));
        budget = (unsigned long long)f;
    }
    // The Ctrl-C test is a terminate callback, which would lift the default budget.
    if (time.is_none() && wall.is_none() && flips.is_none()) budget = KESTRUM_DEFAULT_FLIPS;
    long long sd = seed.is_none() ? 1 : integer(seed, "seed");
    if (sd < 0 || sd > (long long)UINT32_MAX) throw py::value_error("seed must be in 0..2^32 - 1, not " + std::to_string(sd));
    if (!on_improve.is_none() && !PyCallable_Check(on_improve.ptr()))
        throw py::type_error("on_improve must be callable or None, not " + type_name(on_improve));
    std::vector<int32_t> assumed;
    if (!assumptions.is_none()) assumed = literals(assumptions, "assumptions");
    bool raise = PyObject_IsTrue(raise_interrupt.ptr()) == 1;
    if (!PyBool_Check(proof.ptr())) throw py::type_error("proof must be True or False, not " + type_name(proof));
    bool want_proof = proof.ptr() == Py_True;

    kestrum_set_weighting(s, rule);
    kestrum_set_proof(s, want_proof ? 1 : 0);
    kestrum_set_cpu_limit(s, cpu);
    kestrum_set_wall_limit(s, wall_seconds);
    kestrum_set_flip_budget(s, budget);
    kestrum_set_seed(s, (uint32_t)sd);
    for (int32_t l : assumed) ipamir_assume(s, l);

    py::object threading = py::module_::import("threading");
    Solve_state st;
    st.problem = this;
    st.on_improve = py::reinterpret_borrow<py::object>(on_improve);
    st.watch_signals = threading.attr("current_thread")().is(threading.attr("main_thread")());
    st.next_signal_test = 0;
    ipamir_set_terminate(s, &st, terminate);
    kestrum_set_improve(s, on_improve.is_none() ? nullptr : &st, on_improve.is_none() ? nullptr : improve);
    int status;
    vars_before_solve = kestrum_num_vars(s);
    solving = true;
    {
        py::gil_scoped_release nogil;
        status = ipamir_solve(s);
    }
    solving = false;
    ipamir_set_terminate(s, nullptr, nullptr);
    kestrum_set_improve(s, nullptr, nullptr);
    if (st.error) {
        PyErr_SetObject((PyObject *)Py_TYPE(st.error.ptr()), st.error.ptr());
        throw py::error_already_set();
    }
    if (st.interrupted && raise) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        throw py::error_already_set();
    }
    Result r;
    r.flips = kestrum_flips(s);
    r.interrupted = st.interrupted;
    switch (status) {
    case 30: r.status = "optimum"; break;
    case 10: r.status = "satisfiable"; break;
    case 20: r.status = "unsatisfiable"; break;
    case 0: r.status = "unknown"; break;
    default: throw py::value_error(kestrum_error(s));
    }
    if (status == 10 || status == 30) {
        r.cost = py::int_(ipamir_val_obj(s)) + py::int_(kestrum_objective_offset(s));
        r.model = model_list();
    }
    if (kestrum_lower_bound(s) >= 0) r.lower_bound = py::int_(kestrum_lower_bound(s)) + py::int_(kestrum_objective_offset(s));
    return r;
}

std::unique_ptr<Problem> from_wcnf(py::object wcnf) {
    auto p = std::make_unique<Problem>();
    if (!wcnf.is_none()) p->add_wcnf(wcnf);
    return p;
}

// A call's arguments bound to the names of a signature as Python binds them, with Python's
// messages: pybind11's own, for a call that fits no overload, dumps every overload. A null
// fallback marks a required argument; the first `positional` may come by position.
struct Param {
    const char *name;
    py::object fallback;
};

std::vector<py::object> bind_call(const std::string &function, const py::args &args, const py::kwargs &kwargs,
                                  const std::vector<Param> &params, size_t positional) {
    if (args.size() > positional)
        throw py::type_error(function + "() takes " + std::to_string(positional) + " positional argument" +
                             (positional == 1 ? "" : "s") + " but " + std::to_string(args.size()) +
                             (args.size() == 1 ? " was" : " were") + " given");
    std::vector<py::object> v(params.size());
    for (size_t i = 0; i < args.size(); ++i) v[i] = args[i];
    for (auto item : kwargs) {
        std::string key = py::str(item.first);
        size_t i = 0;
        while (i < params.size() && key != params[i].name) ++i;
        if (i == params.size()) throw py::type_error(function + "() got an unexpected keyword argument '" + key + "'");
        if (v[i]) throw py::type_error(function + "() got multiple values for argument '" + key + "'");
        v[i] = py::reinterpret_borrow<py::object>(item.second);
    }
    for (size_t i = 0; i < params.size(); ++i)
        if (!v[i]) {
            if (!params[i].fallback) throw py::type_error(function + "() missing required argument '" + params[i].name + "'");
            v[i] = params[i].fallback;
        }
    return v;
}

}  // namespace

PYBIND11_MODULE(kestrum, m) {
    // Each docstring opens with its signature: the functions take *args and **kwargs, bound by
    // bind_call.
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Kestrum: weighted MaxSAT and pseudo-Boolean optimisation by local search, beside a lower\n"
              "bound from a SAT solver that proves the optimum or the infeasibility where it can.\n\n"
              "Build a Problem from lists, read one from a file, or take a PySAT WCNF or WCNFPlus, then\n"
              "solve() it. Literals are non-zero integers, v or -v for variable v.";
    read_error_type = PyErr_NewExceptionWithDoc(
        "kestrum.ReadError", "A file that cannot be read: the message is the reader's \"FILE:LINE: message\".",
        PyExc_ValueError, nullptr);
    if (!read_error_type) throw py::error_already_set();
    m.attr("ReadError") = py::reinterpret_borrow<py::object>(read_error_type);

    py::class_<Result>(m, "Result", "The outcome of Problem.solve().")
        .def_readonly("status", &Result::status,
                      "\"optimum\" (cost 0 reached, or the lower bound meets the cost), \"satisfiable\" (an\n"
                      "assignment, not proven optimal), \"unsatisfiable\" (evidently: an empty hard clause,\n"
                      "contradicting units; or proven by the lower bound) or \"unknown\".")
        .def_readonly("cost", &Result::cost, "The best assignment's cost in the problem's own objective, or None.")
        .def_readonly("model", &Result::model,
                      "The best assignment as signed literals [1, -2, 3, ...] (PySAT's convention), one for each "
                      "variable 1..num_vars, or None.")
        .def_readonly("flips", &Result::flips, "Flips the search made.")
        .def_readonly("interrupted", &Result::interrupted, "True when Ctrl-C stopped the search.")
        .def_readonly("lower_bound", &Result::lower_bound,
                      "The lower bound this solve proved on the cost, in the problem's own objective as cost is\n"
                      "(an OPB objective's constant included): equal to cost when status is \"optimum\" (cost 0\n"
                      "included); None when no bound was proven (proof=False, or the solve ended before the bound\n"
                      "ran) and when status is \"unsatisfiable\".")
        .def("__repr__", [](const Result &r) {
            return "Result(status='" + r.status + "', cost=" + repr_of(r.cost) +
                   (r.lower_bound.is_none() ? "" : ", lower_bound=" + repr_of(r.lower_bound)) +
                   ", flips=" + std::to_string(r.flips) +
                   (r.interrupted ? ", interrupted=True)" : ")");
        });

    const char *wcnf_doc =
        "PySAT's WCNF or WCNFPlus, or any object with their attributes: hard and soft (lists of clauses), wght "
        "(the soft weights: integers, or floats and Decimals of whole values; a fraction is refused with "
        "ValueError, since rounding would change the optimum), atms (WCNFPlus: [lits, k], at most k of lits "
        "true, hard) and nv (a model then has at least nv entries).";
    py::class_<Problem>(m, "Problem",
                        "A problem: hard clauses, soft clauses of a weight, and threshold clauses (at least k of "
                        "their literals true). One problem is solved by one thread at a time: solve() or a change "
                        "while it is being solved raises RuntimeError.")
        .def(py::init([](py::args a, py::kwargs k) {
                 return from_wcnf(bind_call("Problem", a, k, {{"wcnf", py::none()}}, 1)[0]);
             }),
             (std::string("Problem(wcnf=None)\n\nAn empty problem, or the clauses of wcnf: ") + wcnf_doc).c_str())
        .def("add_hard",
             [](Problem &p, py::args a, py::kwargs k) { p.add_hard(bind_call("add_hard", a, k, {{"lits", {}}}, 1)[0]); },
             "add_hard(lits)\n\nAdds the hard clause lits, e.g. add_hard([1, -2]).")
        .def("add_soft",
             [](Problem &p, py::args a, py::kwargs k) {
                 auto v = bind_call("add_soft", a, k, {{"lits", {}}, {"weight", py::int_(1)}}, 2);
                 p.add_soft(v[0], v[1]);
             },
             "add_soft(lits, weight=1)\n\nAdds the soft clause lits, which costs weight (>= 1) when no literal of it "
             "is true.")
        .def("add_atleast",
             [](Problem &p, py::args a, py::kwargs k) {
                 auto v = bind_call("add_atleast", a, k, {{"lits", {}}, {"k", {}}, {"weight", py::none()}}, 3);
                 p.add_atleast(v[0], v[1], v[2]);
             },
             "add_atleast(lits, k, weight=None)\n\nAdds 'at least k of lits are true': hard when weight is None, "
             "else soft, costing (k - t) * ceil(weight / k) when only t of them are true.")
        .def("add_wcnf",
             [](Problem &p, py::args a, py::kwargs k) { p.add_wcnf(bind_call("add_wcnf", a, k, {{"wcnf", {}}}, 1)[0]); },
             (std::string("add_wcnf(wcnf)\n\nAdds the clauses of wcnf: ") + wcnf_doc).c_str())
        .def_property_readonly("num_vars", &Problem::num_vars,
                               "The largest variable of the problem, or a WCNF's nv where that is larger.")
        .def("solve",
             [](Problem &p, py::args a, py::kwargs k) {
                 auto v = bind_call("solve", a, k,
                                    {{"time", py::none()}, {"wall", py::none()}, {"flips", py::none()},
                                     {"seed", py::none()}, {"weighting", py::str("auto")}, {"proof", py::bool_(true)},
                                     {"on_improve", py::none()}, {"assumptions", py::none()},
                                     {"raise_interrupt", py::bool_(false)}},
                                    0);
                 return p.solve(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
             },
             "solve(*, time=None, wall=None, flips=None, seed=None, weighting='auto', proof=True,\n"
             "      on_improve=None, assumptions=None, raise_interrupt=False)\n\n"
             "Searches for a least-cost assignment and returns a Result.\n\n"
             "time: CPU seconds of the calling thread; wall: wall-clock seconds (each a finite number >= 0);\n"
             "flips: a flip budget, exact on every machine. Without any of the three the search stops after\n"
             "10,000,000 flips. seed: 0..2^32 - 1, 1 by default; the same problem, seed, weighting and flip\n"
             "budget give the same result. weighting: how clause weights change at local optima, \"fixed\"\n"
             "(built for unit weights), \"aware\" (by the clauses' costs) or \"auto\" (the default: aware when\n"
             "some soft clause weighs more than its threshold), as kestrum-maxsat --weighting.\n"
             "proof: a lower bound from a SAT solver takes turns with the search (in work, not time) and\n"
             "ends it with status \"optimum\" once it meets the best cost, or \"unsatisfiable\" once it proves\n"
             "the hard clauses infeasible; False: the search alone, as kestrum-maxsat --proof off.\n"
             "on_improve(cost, model) is called at every improvement; a true return value stops the search.\n"
             "assumptions: literals that must hold in this solve only.\n\n"
             "The GIL is released while searching. Ctrl-C (also during on_improve) stops the search within a\n"
             "fraction of a second and solve returns the best found with interrupted=True; with\n"
             "raise_interrupt=True it raises KeyboardInterrupt instead.");

    m.def(
        "read",
        [](py::args a, py::kwargs k) {
            auto p = std::make_unique<Problem>();
            p->read(bind_call("read", a, k, {{"path", {}}}, 1)[0]);
            return p;
        },
        "read(path)\n\nReads a problem from a file in any format and compression kestrum-maxsat reads (WCNF, CNF, "
        "OPB, the solver's own; gzip, xz, bzip2, zstd). Raises ReadError with \"FILE:LINE: message\".");
    m.def(
        "from_wcnf",
        [](py::args a, py::kwargs k) {
            auto p = std::make_unique<Problem>();
            p->add_wcnf(bind_call("from_wcnf", a, k, {{"wcnf", {}}}, 1)[0]);
            return p;
        },
        (std::string("from_wcnf(wcnf)\n\nA Problem with the clauses of wcnf: ") + wcnf_doc).c_str());
    m.attr("__version__") = KESTRUM_VERSION;
}
