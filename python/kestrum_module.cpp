// The Python module kestrum over the C API of include/kestrum/ipamir.h. The search runs with the
// GIL released; callbacks and the Ctrl-C test take it back for the moment they need it.
#include <kestrum/ipamir.h>
#include <kestrum_version.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <time.h>

#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Seconds between two looks at Python's pending signals during a solve.
const double SIGNAL_TEST_INTERVAL = 0.05;

PyObject *read_error_type;  // kestrum.ReadError, alive as long as the process

std::vector<int32_t> literals(const std::vector<long long> &lits) {
    std::vector<int32_t> out;
    out.reserve(lits.size());
    for (long long l : lits) {
        if (l == 0) throw py::value_error("literal 0 in a clause");
        if (l > INT32_MAX || l < -INT32_MAX) throw py::value_error("literal " + std::to_string(l) + " outside the 32-bit range");
        out.push_back((int32_t)l);
    }
    return out;
}

uint64_t soft_weight(long long w) {
    if (w < 1) throw py::value_error("weight " + std::to_string(w) + " below 1");
    return (uint64_t)w;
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
};

class Problem {
public:
    Problem() : s(ipamir_init()) {
        if (!s) throw std::bad_alloc();
    }
    ~Problem() { ipamir_release(s); }
    Problem(const Problem &) = delete;
    Problem &operator=(const Problem &) = delete;

    void add_hard(const std::vector<long long> &lits) {
        std::vector<int32_t> l = literals(lits);
        if (kestrum_add_hard_atleast(s, l.data(), l.size(), 1) != 0) throw py::value_error(kestrum_error(s));
    }
    void add_soft(const std::vector<long long> &lits, long long weight) {
        std::vector<int32_t> l = literals(lits);
        if (kestrum_add_soft_atleast(s, l.data(), l.size(), 1, soft_weight(weight)) != 0)
            throw py::value_error(kestrum_error(s));
    }
    void add_atleast(const std::vector<long long> &lits, long long k, py::object weight) {
        std::vector<int32_t> l = literals(lits);
        if (k < 1 || k > INT32_MAX) throw py::value_error("threshold " + std::to_string(k) + " outside 1..2^31 - 1");
        int r = weight.is_none() ? kestrum_add_hard_atleast(s, l.data(), l.size(), (int32_t)k)
                                 : kestrum_add_soft_atleast(s, l.data(), l.size(), (int32_t)k,
                                                            soft_weight(weight.cast<long long>()));
        if (r != 0) throw py::value_error(kestrum_error(s));
    }
    void add_wcnf(py::object wcnf) {
        py::list hard = wcnf.attr("hard"), soft = wcnf.attr("soft"), wght = wcnf.attr("wght");
        if (py::len(soft) != py::len(wght)) throw py::value_error("soft and wght differ in length");
        for (py::handle c : hard) add_hard(c.cast<std::vector<long long>>());
        for (size_t i = 0; i < py::len(soft); ++i)
            add_soft(soft[i].cast<std::vector<long long>>(), wght[i].cast<long long>());
    }
    void read(const std::string &path) {
        if (kestrum_read(s, path.c_str()) != 0) {
            PyErr_SetString(read_error_type, kestrum_error(s));
            throw py::error_already_set();
        }
    }
    int num_vars() const { return kestrum_num_vars(s); }

    Result solve(py::object time, py::object wall, py::object flips, py::object seed, const std::string &weighting,
                 py::object on_improve, py::object assumptions, bool raise_interrupt);

private:
    void *s;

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

py::list Problem::model_list() {
    py::list m;
    for (int v = 1; v <= kestrum_num_vars(s); ++v) m.append(ipamir_val_lit(s, v) > 0 ? v : -v);
    return m;
}

// Every 1000 steps of a try; Python's pending signals are looked at no more often than every
// SIGNAL_TEST_INTERVAL, since that takes the GIL.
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

int Problem::improve(void *p, uint64_t cost) {
    Solve_state &st = *static_cast<Solve_state *>(p);
    py::gil_scoped_acquire gil;
    try {
        py::object total = py::int_(cost) + py::int_(kestrum_objective_offset(st.problem->s));
        return py::bool_(st.on_improve(total, st.problem->model_list())) ? 1 : 0;
    } catch (py::error_already_set &e) {
        st.error = py::reinterpret_borrow<py::object>(e.value());
        return 1;
    }
}

Result Problem::solve(py::object time, py::object wall, py::object flips, py::object seed,
                      const std::string &weighting, py::object on_improve, py::object assumptions,
                      bool raise_interrupt) {
    int rule = weighting == "auto" ? KESTRUM_WEIGHTING_AUTO
               : weighting == "fixed" ? KESTRUM_WEIGHTING_FIXED
               : weighting == "aware" ? KESTRUM_WEIGHTING_AWARE
                                      : -1;
    if (rule < 0) throw py::value_error("weighting '" + weighting + "' is not one of 'auto', 'fixed', 'aware'");
    kestrum_set_weighting(s, rule);
    kestrum_set_cpu_limit(s, time.is_none() ? -1 : time.cast<double>());
    kestrum_set_wall_limit(s, wall.is_none() ? -1 : wall.cast<double>());
    // The Ctrl-C test is a terminate callback, which would lift the default budget.
    unsigned long long budget = flips.is_none() ? KESTRUM_NO_LIMIT : flips.cast<unsigned long long>();
    if (time.is_none() && wall.is_none() && flips.is_none()) budget = KESTRUM_DEFAULT_FLIPS;
    kestrum_set_flip_budget(s, budget);
    kestrum_set_seed(s, seed.is_none() ? 1 : seed.cast<uint32_t>());
    if (!assumptions.is_none())
        for (int32_t l : literals(assumptions.cast<std::vector<long long>>())) ipamir_assume(s, l);

    py::object threading = py::module_::import("threading");
    Solve_state st;
    st.problem = this;
    st.on_improve = on_improve;
    st.watch_signals = threading.attr("current_thread")().is(threading.attr("main_thread")());
    st.next_signal_test = 0;
    ipamir_set_terminate(s, &st, terminate);
    kestrum_set_improve(s, on_improve.is_none() ? nullptr : &st, on_improve.is_none() ? nullptr : improve);
    int status;
    {
        py::gil_scoped_release nogil;
        status = ipamir_solve(s);
    }
    ipamir_set_terminate(s, nullptr, nullptr);
    kestrum_set_improve(s, nullptr, nullptr);
    if (st.error) {
        PyErr_SetObject((PyObject *)Py_TYPE(st.error.ptr()), st.error.ptr());
        throw py::error_already_set();
    }
    if (st.interrupted && raise_interrupt) {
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
    return r;
}

}  // namespace

PYBIND11_MODULE(kestrum, m) {
    m.doc() = "Kestrum: weighted MaxSAT and pseudo-Boolean optimisation by local search.\n\n"
              "Build a Problem from lists, read one from a file, or take a PySAT-style WCNF, then\n"
              "solve() it. Literals are non-zero integers, v or -v for variable v.";
    read_error_type = PyErr_NewExceptionWithDoc(
        "kestrum.ReadError", "A file that cannot be read: the message is the reader's \"FILE:LINE: message\".",
        PyExc_ValueError, nullptr);
    if (!read_error_type) throw py::error_already_set();
    m.attr("ReadError") = py::reinterpret_borrow<py::object>(read_error_type);

    py::class_<Result>(m, "Result", "The outcome of Problem.solve().")
        .def_readonly("status", &Result::status,
                      "\"optimum\" (cost 0 reached), \"satisfiable\" (an assignment, not proven optimal), "
                      "\"unsatisfiable\" (evidently: an empty hard clause, contradicting units) or \"unknown\".")
        .def_readonly("cost", &Result::cost, "The best assignment's cost in the problem's own objective, or None.")
        .def_readonly("model", &Result::model,
                      "The best assignment as signed literals [1, -2, 3, ...] (PySAT's convention), or None.")
        .def_readonly("flips", &Result::flips, "Flips the search made.")
        .def_readonly("interrupted", &Result::interrupted, "True when Ctrl-C stopped the search.")
        .def("__repr__", [](const Result &r) {
            return "Result(status='" + r.status + "', cost=" + py::repr(r.cost).cast<std::string>() +
                   ", flips=" + std::to_string(r.flips) + ")";
        });

    py::class_<Problem>(m, "Problem",
                        "A problem: hard clauses, soft clauses of a weight, and threshold clauses (at least k of "
                        "their literals true).")
        .def(py::init([](py::object wcnf) {
                 auto p = std::make_unique<Problem>();
                 if (!wcnf.is_none()) p->add_wcnf(wcnf);
                 return p;
             }),
             py::arg("wcnf") = py::none(),
             "An empty problem, or the clauses of wcnf: any object with PySAT's WCNF attributes hard (lists of "
             "literals), soft (lists of literals) and wght (their weights).")
        .def("add_hard", &Problem::add_hard, py::arg("lits"), "Adds the hard clause lits, e.g. add_hard([1, -2]).")
        .def("add_soft", &Problem::add_soft, py::arg("lits"), py::arg("weight") = 1,
             "Adds the soft clause lits, which costs weight (>= 1) when no literal of it is true.")
        .def("add_atleast", &Problem::add_atleast, py::arg("lits"), py::arg("k"), py::arg("weight") = py::none(),
             "Adds 'at least k of lits are true': hard when weight is None, else soft, costing "
             "(k - t) * ceil(weight / k) when only t of them are true.")
        .def("add_wcnf", &Problem::add_wcnf, py::arg("wcnf"),
             "Adds the clauses of an object with PySAT's WCNF attributes hard, soft and wght.")
        .def_property_readonly("num_vars", &Problem::num_vars, "The largest variable of the problem.")
        .def("solve", &Problem::solve, py::kw_only(), py::arg("time") = py::none(), py::arg("wall") = py::none(),
             py::arg("flips") = py::none(), py::arg("seed") = py::none(), py::arg("weighting") = "auto",
             py::arg("on_improve") = py::none(),
             py::arg("assumptions") = py::none(), py::arg("raise_interrupt") = false,
             "Searches for a least-cost assignment and returns a Result.\n\n"
             "time: CPU seconds of the calling thread; wall: wall-clock seconds; flips: a flip budget, exact on\n"
             "every machine. Without any of the three the search stops after " "10,000,000 flips. seed: 1 by\n"
             "default; the same problem, seed, weighting and flip budget give the same result. weighting: how\n"
             "clause weights change at local optima, \"fixed\" (built for unit weights), \"aware\" (by the\n"
             "clauses' costs) or \"auto\" (the default: aware when some soft clause weighs more than its\n"
             "threshold), as kestrum-maxsat --weighting. on_improve(cost, model) is\n"
             "called at every improvement; a true return value stops the search. assumptions: literals that\n"
             "must hold in this solve only.\n\n"
             "The GIL is released while searching. Ctrl-C stops the search within a fraction of a second and\n"
             "solve returns the best found with interrupted=True; with raise_interrupt=True it raises\n"
             "KeyboardInterrupt instead.");

    m.def(
        "read",
        [](const std::string &path) {
            auto p = std::make_unique<Problem>();
            p->read(path);
            return p;
        },
        py::arg("path"),
        "Reads a problem from a file in any format and compression kestrum-maxsat reads (WCNF, CNF, OPB, "
        "the solver's own; gzip, xz, bzip2, zstd). Raises ReadError with \"FILE:LINE: message\".");
    m.def(
        "from_wcnf",
        [](py::object wcnf) {
            auto p = std::make_unique<Problem>();
            p->add_wcnf(wcnf);
            return p;
        },
        py::arg("wcnf"),
          "A Problem with the clauses of an object with PySAT's WCNF attributes hard, soft and wght.");
    m.attr("__version__") = KESTRUM_VERSION;
}
