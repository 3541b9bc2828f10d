// kestrum-maxsat's run: reading, the one search (in this process or as a portfolio's job) over the
// solve of solve.h with the stop rule and observer of the options, and the report.
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "maxsat.h"

// Keeps a Published_best up to date with the driver's best record. A slot written two
// improvements ago differs from the new best only in the variables flipped since, unless a try
// began in between (its start sets every variable): those flips are noted, so a slot is brought up
// to date by the flips of the last two intervals, or copied in full when a list ran over.
struct Best_publisher {
    Published_best *pub = nullptr;
    int n = 0;
    std::vector<int> flipped[2];  // [interval]: variables flipped, 0 the one before the last
    bool overflow[2] = {false, false};
    size_t cap = 0;
    int slot_try[2] = {-1, -1};   // the try during which each slot was written

    void start(Published_best *p, int vars) {
        pub = p, n = vars;
        cap = (size_t)(vars / 4 > 64 ? vars / 4 : 64);
        for (std::vector<int> &f : flipped) f.reserve(cap);
    }
    void note_flip(int v) {
        std::vector<int> &f = flipped[1];
        if (f.size() < cap) f.push_back(v);
        else overflow[1] = true;
    }
    void publish(const Kestrum &s) {
        int k = __atomic_load_n(&pub->slot, __ATOMIC_ACQUIRE) == 0 ? 1 : 0;
        char *bits = pub->bits[k];
        // A best record the bound wrote (copied in full at the search's next record) is no
        // current assignment of the search: the slot that holds it is copied in full next time.
        const bool from_bound = s.best_copy_all;
        if (slot_try[k] != s.tries || overflow[0] || overflow[1] || from_bound) {
            for (int v = 1; v <= n; ++v) bits[v - 1] = (char)('0' + (s.best_soln[v] != 0));
        } else {
            for (const std::vector<int> &f : flipped)
                for (int v : f) bits[v - 1] = (char)('0' + (s.best_soln[v] != 0));
        }
        slot_try[k] = from_bound ? -1 : s.tries;
        pub->cost[k] = s.opt_unsat_weight;
        __atomic_store_n(&pub->slot, k, __ATOMIC_RELEASE);
        flipped[0].swap(flipped[1]);
        flipped[1].clear();
        overflow[0] = overflow[1];
        overflow[1] = false;
    }
};

// The search's stop rule and observer at once: the stop rule of the options, the counts, the o
// lines with their times and the progress lines, at gaps of 1, 2, 4, ... seconds since the last
// o line or progress line. In a portfolio job everything goes to the parent's pipe instead of
// standard output. Nothing here draws or changes the course.
struct Maxsat_watch {
    Maxsat_stop stop;
    __int128 offset = 0;
    int pipe_fd = -1;           // a portfolio job's pipe, -1 in a single search
    bool progress = true;       // progress lines and the comment after each o line
    Search_counts counts;
    double progress_gap = 1;
    double next_progress = 0;
    double next_output_look = 0;  // when to ask whether standard output is still there

    const Kestrum *solver = nullptr;  // whose wall clock a --wall run reads

    double now() const { return stop.wall ? solver->wall_seconds() : stop.cpu_base + maxsat_cpu_seconds(); }

    void start() {
        counts.search_start = counts.time = now();
        next_progress = counts.search_start + progress_gap;
    }

    Best_publisher publisher;   // the best record for the handler, or for the parent

    void send(char kind) {
        counts.cpu = maxsat_cpu_seconds();
        Job_message m = {kind, Job_outcome::none, counts};
        int err;
        write_all(pipe_fd, (const char *)&m, sizeof m, err);
    }

    bool operator()(const Kestrum &s, unsigned long long flips) {
        // The first ask comes before the first try's first flip, after its decimation and init.
        if (counts.steps_start < 0) {
            counts.steps_start_cpu = maxsat_cpu_seconds();
            counts.steps_start = stop.wall ? solver->wall_seconds() : stop.cpu_base + counts.steps_start_cpu;
        }
        if (stop(s, flips)) {
            counts.flips = flips;
            return true;
        }
        // pick_var changes the clause weights exactly when no variable would improve.
        if (s.goodvar_stack_fill_pointer == 0) ++counts.weightings;
        if (s.step % 1000 == 0) {
            double t = now();
            if (pipe_fd < 0 && t >= next_output_look) {
                next_output_look = t + 1;
                output_gone();
            }
            if (progress && t >= next_progress) {
                counts.time = t;
                counts.tries = s.tries;
                counts.flips = flips;
                counts.hard_unsat = s.hard_unsat_nb;
                progress_gap *= 2;
                next_progress = t + progress_gap;
                if (pipe_fd >= 0) send('p');
                else say(progress_text(counts, stop.wall, offset, 0));
            }
        }
        return false;
    }

    void on_best(Kestrum &s) {
        counts.time = counts.best_time = now();
        counts.best_try = counts.tries = s.tries;
        counts.best_cost = s.opt_unsat_weight;
        progress_gap = 1;
        next_progress = counts.time + progress_gap;
        if (pipe_fd >= 0) {
            publisher.publish(s);
            send('o');
            return;
        }
        // The published best and the last o line change together, as the handler reads both.
        say_best_cost(s.opt_unsat_weight, offset, [&] { publisher.publish(s); });
        if (progress) say(improvement_text(counts, stop.wall, offset, 0, 0));
    }

    void after_flip(Kestrum &, int v) { publisher.note_flip(v); }
    bool setup_stop(const Kestrum &s) const { return stop.setup_stop(s); }

    void on_lower_bound(Kestrum &, const Proof_turns &t) {
        counts.lower_bound = t.lower;
        if (pipe_fd >= 0) {
            counts.time = now();
            send('b');
            return;
        }
        if (!progress) return;
        if (!t.gave_up.empty()) say("c lower bound gave up: " + t.gave_up);
        else if (!t.infeasible) say(lower_bound_text(t.lower, offset, now()));
    }

    // After the driver: the counts at the search's end.
    void after_search(Kestrum &s, long long flips) {
        counts.time = now();
        counts.cpu = maxsat_cpu_seconds();
        // A stop in the first try's set-up: all of it was set-up.
        if (counts.steps_start < 0) counts.steps_start = counts.time, counts.steps_start_cpu = counts.cpu;
        counts.tries = s.tries;
        if (flips >= 0) counts.flips = (unsigned long long)flips;
        counts.hard_unsat = s.hard_unsat_nb;
    }
};

static Maxsat_stop stop_rule(const Maxsat_options &o, double cpu_base) {
    Maxsat_stop stop;
    stop.has_flips = o.has_flips;
    stop.flip_budget = o.flips;
    stop.wall = o.wall;
    stop.cpu_base = cpu_base;
    return stop;
}

static void set_up_watch(Maxsat_watch &watch, const Kestrum &s, const Maxsat_options &o, const Problem_info &info,
                         double cpu_base) {
    watch.solver = &s;
    watch.stop = stop_rule(o, cpu_base);
    watch.offset = info.offset;
    watch.progress = !o.quiet;
    watch.start();
}

Solve_outcome search_once(Kestrum &s, const Maxsat_options &o, const Problem_info &info, Solve_setup setup,
                          double cpu_base, int pipe_fd, Published_best *pub, Search_counts &counts,
                          Proof_turns *turns) {
    Maxsat_watch watch;
    watch.pipe_fd = pipe_fd;
    set_up_watch(watch, s, o, info, cpu_base);
    watch.publisher.start(pub, s.num_vars);
    setup.weighting = o.weighting;
    unsigned long long flips = 0;
    Solve_outcome outcome = solve(s, setup, watch, watch, flips, turns);
    counts = watch.counts;
    return outcome;
}

// A single search in this process.
static int search_here(Kestrum &s, const Maxsat_options &o, const Problem_info &info) {
    std::vector<char> slots(published_size(s.num_vars));
    Published_best *pub = place_published(slots.data(), s.num_vars);
    answer_best[0] = pub;
    answer_count = 1;
    Solve_setup setup;
    setup.seeded = o.has_seed;
    setup.seed = o.seed;
    setup.proof = o.proof;
    Search_counts counts;
    Proof_turns turns;
    const double cpu_start = maxsat_cpu_seconds();
    Solve_outcome outcome = search_once(s, o, info, setup, 0, -1, pub, counts, &turns);
    if (outcome == Solve_outcome::out_of_memory) {
        fprintf(stderr, "%s: out of memory sizing the decimation\n", o.file);
        return 1;
    }
    if (!o.quiet) {
        say_statistics(s, o, counts, counts.steps_start_cpu, counts.time - counts.steps_start, rate_text(counts),
                       memory_text(own_peak_memory_bytes()));
        if (o.proof) say_proof_statistics(turns, s, info.offset, maxsat_cpu_seconds() - cpu_start);
    }
    if (outcome == Solve_outcome::unverified) say("c error: the best assignment fails its verification");
    if (outcome == Solve_outcome::infeasible) {
        phase = PHASE_REPORT;
        if (!o.quiet) say("c the bound proves that no assignment satisfies the hard clauses");
        say("s UNSATISFIABLE");
        return 20;
    }
    return report(s, o, info, outcome == Solve_outcome::found || outcome == Solve_outcome::optimum,
                  outcome == Solve_outcome::optimum);
}

static int run(const Maxsat_options &o);

// An answer that did not reach standard output (a full disk, a closed pipe) is no answer.
int run_maxsat(const Maxsat_options &o) { return finish_standard_output("kestrum-maxsat", run(o)); }

// A hard clause that asks for more true literals than it has (repeats counted, as the search
// counts them) holds under no assignment.
static long long infeasible_hard_clause(const Kestrum &s) {
    for (int c = 0; c < s.num_clauses; ++c)
        if (s.clause_hard[c] && s.clause_lit_count[c] < s.clause_true_lit_thres[c]) return c;
    return -1;
}

static int run(const Maxsat_options &o) {
    Kestrum s;  // its clocks start here
    // The handler reaches the solver only while it exists.
    struct Solver_for_signals {
        explicit Solver_for_signals(Kestrum &k) { the_solver = &k; }
        ~Solver_for_signals() { the_solver = nullptr; }
    } for_signals(s);
    install_signal_handlers();
    arm_time_limit(o, 0);
    if (!o.quiet) say(std::string("c kestrum-maxsat ") + KESTRUM_VERSION);
    if (ferror(stdout)) return 1;  // the output is gone before reading: run_maxsat names the fault
    // Refused before reading, so that a long run does not end without its file.
    std::string reason;
    if (o.output && !Output_file::check(o.output, o.file, reason)) {
        fprintf(stderr, "%s: cannot write: %s\n", o.output, reason.c_str());
        return 1;
    }
    s.print_weight_warning = false;
    Problem_info info;
    Read_error err;
    bool ok = read_problem(s, o.file, o.format, info, err);
    if (!ok) {
        std::string file = err.file.empty() ? o.file : err.file;
        fprintf(stderr, "%s\n", located_message(file, err.line, err.text).c_str());
        return 1;
    }
    long long infeasible = info.hard_empty ? -1 : infeasible_hard_clause(s);
    if (info.hard_empty || infeasible >= 0) {
        phase = PHASE_REPORT;
        if (!o.quiet) {
            say("c format: " + format_text(info));
            say(info.hard_empty ? "c the input holds an empty hard clause, which no assignment satisfies"
                                : "c hard clause " + std::to_string(infeasible) + " needs " +
                                      std::to_string(s.clause_true_lit_thres[infeasible]) + " true literals of " +
                                      std::to_string(s.clause_lit_count[infeasible]) + ": no assignment satisfies it");
        }
        say("s UNSATISFIABLE");
        return 20;
    }
    answer_vars = s.num_vars;
    if (o.output) Output_file::plan_for_signal(o.output, answer_output);
    answer_offset = info.offset;
    answer_form = model_form(o, info);
    phase = PHASE_SEARCH;
    if (!o.quiet) {
        say("c format: " + format_text(info));
        say("c variables: " + std::to_string(info.original_vars) + ", hard clauses: " + std::to_string(info.hard_count) +
            ", soft clauses: " + std::to_string(info.soft_count) + ", largest threshold: " +
            std::to_string(info.max_threshold));
        if (info.offset != 0) say("c objective offset: " + int128_text(info.offset) + " (objective = cost + offset)");
        say("c read in " + seconds_text(maxsat_cpu_seconds()) + " s CPU");
        const long long over = s.soft_over_threshold();
        const std::string heavier = std::to_string(over) + " soft clauses weigh more than their threshold";
        if (s.weight_aware(o.weighting))
            say("c weighting: aware" + (over ? " (" + heavier + ")" : std::string()));
        else if (over)
            say("c weighting: fixed, built for unit weights (" + heavier + "; --weighting aware counts their costs)");
    }
    double read_seconds = maxsat_cpu_seconds();
    return o.jobs > 1 ? search_portfolio(s, o, info, read_seconds) : search_here(s, o, info);
}

