// kestrum-maxsat's portfolio: --jobs processes forked after reading, each a search of its own
// seed and weighting variant, their records read through pipes, their time kept, the best of all
// jobs reported.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <string>
#include <vector>

#include "check.h"
#include "maxsat.h"

// A job's grace beyond the limit, or beyond a stop request, before the parent ends it: for a job
// that is stopped (SIGSTOP) or hung, whose published best still counts.
const double JOB_GRACE = 0.5;

enum class Job_state { not_started, running, ended };

struct Maxsat_job {
    Job_state state = Job_state::not_started;
    std::string start_error;           // why it was not started
    pid_t pid = -1;
    int fd = -1;                       // read end of the job's pipe, -1 once it has ended
    std::string pending;               // bytes after the last complete record
    bool reported = false;             // its final record arrived
    Job_outcome outcome = Job_outcome::none;
    int wait_status = 0;               // from wait4 once ended
    long long peak_bytes = 0;          // its peak resident memory, from wait4 once ended
    bool ended_by_parent = false;      // past the limit or the stop request plus the grace
    Published_best *best = nullptr;    // in memory shared with the job
    Search_counts counts;              // from its latest record
    double last_cpu = -1;              // its CPU seconds at the parent's last look
};

// One job of a portfolio, in the child process: the search with its own seed and weighting
// variant j, each improvement published and announced on fd, then the outcome. Its time limit
// counts the parent's CPU time before the fork (cpu_base), as a single search's would; the parent
// verifies the published best.
static void run_job(Kestrum &s, const Maxsat_options &o, const Problem_info &info, Maxsat_job &job, size_t j,
                    unsigned seed, double cpu_base, int fd) {
    arm_time_limit(o, o.wall ? s.wall_seconds() : cpu_base);
    Solve_setup setup;
    setup.variant = j;
    setup.seeded = true;
    setup.seed = seed;
    setup.verify = false;
    // The first job takes turns with the bound; the others search only.
    setup.proof = o.proof && j == 0;
    Job_message m = {'s', Job_outcome::none, {}};
    switch (search_once(s, o, info, setup, cpu_base, fd, job.best, m.counts)) {
    case Solve_outcome::out_of_memory: m.outcome = Job_outcome::out_of_memory; break;
    case Solve_outcome::found:
    case Solve_outcome::optimum: m.outcome = Job_outcome::found; break;
    case Solve_outcome::infeasible: m.outcome = Job_outcome::infeasible; break;
    default: break;
    }
    int err;
    write_all(fd, (const char *)&m, sizeof m, err);
}

// Forks the jobs, each with its pipe and its published best in the shared memory at shared.
static void start_jobs(Kestrum &s, const Maxsat_options &o, const Problem_info &info, std::vector<Maxsat_job> &jobs,
                       char *shared, unsigned first_seed, double cpu_base) {
    // Signals wait until each job is known to the handler and each child has its own handlers.
    sigset_t old;
    block_stop_signals(old);
    phase = PHASE_PORTFOLIO;
    pid_t parent = getpid();
    for (size_t j = 0; j < jobs.size(); ++j) {
        Maxsat_job &job = jobs[j];
        job.best = place_published(shared + j * published_size(s.num_vars), s.num_vars);
        answer_best[j] = job.best;
        answer_count = (int)j + 1;
        int p[2];
        if (pipe(p) != 0) {
            job.start_error = strerror(errno);
            continue;
        }
        fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) {
            job.start_error = strerror(errno);
            close(p[0]);
            close(p[1]);
            continue;
        }
        if (pid == 0) {
            close(p[0]);
            for (size_t k = 0; k < j; ++k)
                if (jobs[k].fd >= 0) close(jobs[k].fd);
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
            if (getppid() != parent) _exit(1);
            phase = PHASE_JOB;
            job_pid_count = 0;
            sigprocmask(SIG_SETMASK, &old, nullptr);
            run_job(s, o, info, job, j, first_seed + (unsigned)j, cpu_base, p[1]);
            _exit(0);
        }
        close(p[1]);
        job.state = Job_state::running;
        job.pid = pid;
        job.fd = p[0];
        job_pids[j] = pid;
        job_pid_count = (int)j + 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The best lower bound the first job's bound proved, -1 before any.
static long long portfolio_lower = -1;

static void stop_every_job(std::vector<Maxsat_job> &jobs) {
    for (const Maxsat_job &job : jobs)
        if (job.fd >= 0) kill(job.pid, SIGUSR1);
}

// Whether a cost is an optimum: cost 0 always is, any other once the bound has reached it.
static bool proven(long long cost) { return cost == 0 || (portfolio_lower >= 0 && cost <= portfolio_lower); }

// Job j has an optimum. Nothing beats it, and of equal costs the lowest job's is the answer: the
// jobs after j stop at their next step. Under a flip budget the jobs before j search on to their
// own end, so that the answer and their c job lines are those of their courses, the same on every
// run, whichever job got there first; without one they stop too (a run without a flip budget
// repeats no course, and a job before j might search forever).
static void stop_jobs_after(std::vector<Maxsat_job> &jobs, size_t j, const Maxsat_options &o) {
    for (size_t k = 0; k < jobs.size(); ++k)
        if ((k > j || (k < j && !o.has_flips)) && jobs[k].fd >= 0) kill(jobs[k].pid, SIGUSR1);
}

// The lowest job whose published best is an optimum, -1 for none.
static int lowest_proven_job(const std::vector<Maxsat_job> &jobs) {
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].state == Job_state::not_started) continue;
        int k = __atomic_load_n(&jobs[j].best->slot, __ATOMIC_ACQUIRE);
        if (k >= 0 && proven(jobs[j].best->cost[k])) return (int)j;
    }
    return -1;
}

// A job's records; an improvement of the best of all jobs is printed at once, with the job that
// found it, and so are the jobs' progress lines.
static void read_job_records(std::vector<Maxsat_job> &jobs, size_t j, const Maxsat_options &o,
                             const Problem_info &info, unsigned first_seed) {
    Maxsat_job &job = jobs[j];
    size_t start = 0;
    while (job.pending.size() - start >= sizeof(Job_message)) {
        Job_message m;
        memcpy(&m, job.pending.data() + start, sizeof m);
        start += sizeof m;
        job.counts = m.counts;
        if (m.kind == 's') {
            job.reported = true;
            job.outcome = m.outcome;
            // No assignment satisfies the hard clauses: nothing is left to search for.
            if (m.outcome == Job_outcome::infeasible) stop_every_job(jobs);
            continue;
        }
        if (m.kind == 'p') {
            say(progress_text(m.counts, o.wall, info.offset, (int)j + 1));
            continue;
        }
        if (m.kind == 'b') {
            if (m.counts.lower_bound > portfolio_lower) {
                portfolio_lower = m.counts.lower_bound;
                if (!o.quiet) say(lower_bound_text(portfolio_lower, info.offset, m.counts.time));
            }
            // A best that meets the bound is proven: the jobs after its job have nothing to add.
            int z = lowest_proven_job(jobs);
            if (z >= 0) stop_jobs_after(jobs, (size_t)z, o);
            continue;
        }
        const long long cost = m.counts.best_cost;
        if (proven(cost)) stop_jobs_after(jobs, j, o);
        if (printed_any && cost >= printed_cost) continue;
        say_best_cost(cost, info.offset, [] {});
        if (!o.quiet) say(improvement_text(m.counts, o.wall, info.offset, (int)j + 1, first_seed + (unsigned)j));
    }
    job.pending.erase(0, start);
}

// CPU seconds a running job has used, or -1 when they cannot be read.
static double job_cpu_seconds(pid_t pid) {
    clockid_t clock;
    struct timespec t;
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return -1;
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// Ends the jobs that are past their time: after a stop request plus the grace, every job; after
// the limit plus the grace, a job over its CPU time, or any job that used no CPU since the last
// look (stopped or hung). Under the wall-clock limit, every job past it.
static void end_late_jobs(Kestrum &s, const Maxsat_options &o, std::vector<Maxsat_job> &jobs, double cpu_base,
                          double &stop_at, double &looked_at) {
    double now = s.wall_seconds();
    if (portfolio_stop && stop_at < 0) stop_at = now;
    // A look every 0.2 s at most, however often the jobs report: it reads every job's CPU clock.
    if (now < looked_at + 0.2) return;
    looked_at = now;
    // A quiet portfolio may print nothing for hours: a standard output gone stops it too.
    if (!portfolio_stop && output_gone()) stop_at = now;
    bool past_stop = stop_at >= 0 && now >= stop_at + JOB_GRACE;
    bool past_limit = o.time_limit >= 0 && now >= o.time_limit + JOB_GRACE;
    for (Maxsat_job &job : jobs) {
        if (job.state != Job_state::running || job.ended_by_parent) continue;
        // A job that has ended already (killed from outside, say) and waits to be reaped uses no
        // CPU either: it is not the parent's to end, nor to be labelled as ended by it.
        siginfo_t ended = {};
        if (waitid(P_PID, (id_t)job.pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == job.pid) continue;
        double cpu = job_cpu_seconds(job.pid);
        bool late = past_stop || (past_limit && o.wall);
        if (!late && o.time_limit >= 0 && !o.wall && cpu >= 0) {
            late = cpu_base + cpu >= o.time_limit + JOB_GRACE || (past_limit && cpu == job.last_cpu);
        }
        job.last_cpu = cpu;
        if (late) {
            kill(job.pid, SIGKILL);
            job.ended_by_parent = true;
        }
    }
}

// Reads the jobs' pipes until every job has ended, keeping them to their time.
static void watch_jobs(Kestrum &s, const Maxsat_options &o, std::vector<Maxsat_job> &jobs, const Problem_info &info,
                       double cpu_base, unsigned first_seed) {
    std::vector<struct pollfd> fds;
    std::vector<size_t> which;
    char buf[65536];
    double stop_at = -1, looked_at = -1;
    for (;;) {
        fds.clear();
        which.clear();
        for (size_t j = 0; j < jobs.size(); ++j)
            if (jobs[j].fd >= 0) fds.push_back({jobs[j].fd, POLLIN, 0}), which.push_back(j);
        if (fds.empty()) break;
        int ready = poll(fds.data(), fds.size(), 250);
        end_late_jobs(s, o, jobs, cpu_base, stop_at, looked_at);
        if (ready <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Maxsat_job &job = jobs[which[i]];
            ssize_t n = read(job.fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(job.fd);
                job.fd = -1;
                continue;
            }
            job.pending.append(buf, (size_t)n);
            read_job_records(jobs, which[i], o, info, first_seed);
        }
    }
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].state != Job_state::running) continue;
        // A job is forked, never exec'd, and starts with a fresh count: ru_maxrss is its own VmHWM.
        struct rusage usage = {};
        while (wait4(jobs[j].pid, &jobs[j].wait_status, 0, &usage) < 0 && errno == EINTR) {}
        jobs[j].peak_bytes = (long long)usage.ru_maxrss * 1024;
        jobs[j].state = Job_state::ended;
        job_pids[j] = 0;
    }
}

// What became of a job, for its c line. zero_job: the lowest job whose published best is an
// optimum (of solver cost optimum), -1 for none. A job after it was stopped by an optimum, or ended before one was known,
// as timing had it: its line says only that it was passed over, so that the lines are the same on
// every run.
static std::string job_fate(const Maxsat_job &job, size_t j, int zero_job, long long optimum, const Problem_info &info) {
    if (job.state == Job_state::not_started) return "not started: " + job.start_error;
    int k = job.best->slot;
    std::string best = k >= 0 ? "cost " + int128_text((__int128)job.best->cost[k] + info.offset) : "no assignment";
    if (job.reported && job.outcome == Job_outcome::out_of_memory) return "out of memory";
    const bool normal_end = job.reported || (!job.ended_by_parent && WIFEXITED(job.wait_status) &&
                                             WEXITSTATUS(job.wait_status) == 0);
    if (zero_job >= 0 && j > (size_t)zero_job && normal_end)
        return "passed over: job " + std::to_string(zero_job + 1) +
               (optimum == 0 ? " reached cost 0" : " reached the proven optimum");
    if (job.reported) return best;
    // The parent ends a job only with SIGKILL, and never labels a job it found ended: any other
    // death by SIGKILL came from outside (a user, the kernel's out-of-memory killer).
    const int sig = WIFSIGNALED(job.wait_status) ? WTERMSIG(job.wait_status) : 0;
    std::string cause = job.ended_by_parent                ? "ended by the parent past its time"
                        : sig == SIGKILL                   ? "killed by signal 9 from outside"
                        : sig != 0                         ? "killed by signal " + std::to_string(sig)
                        : WEXITSTATUS(job.wait_status) != 0 ? "exited with status " + std::to_string(WEXITSTATUS(job.wait_status))
                                                            : "ended without a report";
    return cause + (k >= 0 ? ", its best " + best : "");
}

int search_portfolio(Kestrum &s, const Maxsat_options &o, const Problem_info &info, double read_seconds) {
    unsigned first_seed = o.has_seed ? o.seed : 1;
    if (!o.quiet)
        say("c portfolio: " + std::to_string(o.jobs) + " jobs, seeds " + std::to_string(first_seed) + ".." +
            std::to_string(first_seed + (unsigned)(o.jobs - 1)));
    size_t bytes = published_size(s.num_vars) * (size_t)o.jobs;
    char *shared = (char *)mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (shared == MAP_FAILED) {
        fprintf(stderr, "%s: out of memory for the portfolio's shared records\n", o.file);
        return 1;
    }
    std::vector<Maxsat_job> jobs((size_t)o.jobs);
    double cpu_base = maxsat_cpu_seconds();
    start_jobs(s, o, info, jobs, shared, first_seed, cpu_base);
    watch_jobs(s, o, jobs, info, cpu_base, first_seed);

    int winner_slot;
    int winner = least_published(winner_slot);
    bool out_of_memory = false;
    for (const Maxsat_job &job : jobs) out_of_memory = out_of_memory || (job.reported && job.outcome == Job_outcome::out_of_memory);
    if (!o.quiet) {
        const int zero_job = lowest_proven_job(jobs);
        const long long optimum = zero_job < 0 ? -1 : jobs[(size_t)zero_job].best->cost[jobs[(size_t)zero_job].best->slot];
        for (size_t j = 0; j < jobs.size(); ++j)
            say("c job " + std::to_string(j + 1) + " (seed " + std::to_string(first_seed + (unsigned)j) +
                "): " + job_fate(jobs[j], j, zero_job, optimum, info));
        // Counts over all jobs. The rate is all jobs' flips over all jobs' CPU seconds of search,
        // as a single search's is over its own; the set-up and the search time are the longest
        // job's, and the memory is the sum of the jobs' peaks (the pages they share counted in
        // each, as each holds them).
        Search_counts total;
        double cpu = 0, longest = 0, setup = 0;
        long long peak = 0;
        for (const Maxsat_job &job : jobs) {
            const Search_counts &c = job.counts;
            total.tries += c.tries;
            total.flips += c.flips;
            total.weightings += c.weightings;
            if (c.steps_start_cpu >= 0) {
                if (c.cpu > c.steps_start_cpu) cpu += c.cpu - c.steps_start_cpu;
                if (c.steps_start_cpu > setup) setup = c.steps_start_cpu;
            }
            double spent = c.time - steps_began(c);
            if (spent > longest) longest = spent;
            peak += job.peak_bytes;
        }
        if (winner >= 0) {
            total.best_time = jobs[(size_t)winner].counts.best_time;
            total.best_try = jobs[(size_t)winner].counts.best_try;
        }
        say_statistics(s, o, total, read_seconds + setup, longest,
                       cpu > 0 ? std::to_string((unsigned long long)((double)total.flips / cpu + 0.5)) : "-",
                       memory_text(peak) + ", the sum of " + std::to_string(jobs.size()) + " jobs' peaks", winner + 1,
                       first_seed + (unsigned)(winner < 0 ? 0 : winner));
    }
    bool found = false;
    if (winner >= 0) {
        const Published_best &w = *jobs[(size_t)winner].best;
        s.best_soln_feasible = 1;
        s.opt_unsat_weight = w.cost[w.slot];
        for (int v = 1; v <= s.num_vars; ++v) s.best_soln[v] = w.bits[w.slot][v - 1] == '1';
        // The parent never searched, so its instance has no search state: the checker's recount.
        std::vector<char> value((size_t)s.num_vars + 1, 0);
        for (int v = 1; v <= s.num_vars; ++v) value[(size_t)v] = (char)s.best_soln[v];
        Check_result r = check_assignment(s, value, 0);
        found = r.hard_violated == 0 && r.cost == (unsigned __int128)s.opt_unsat_weight;
        if (!found) say("c error: the best assignment fails its verification");
        // A job that died between publishing and announcing: its best is printed here.
        if (found && (!printed_any || s.opt_unsat_weight < printed_cost))
            say_best_cost(s.opt_unsat_weight, info.offset, [] {});
    }
    munmap(shared, bytes);
    answer_count = 0;
    if (!found && jobs[0].reported && jobs[0].outcome == Job_outcome::infeasible) {
        phase = PHASE_REPORT;
        if (!o.quiet) say("c the bound proves that no assignment satisfies the hard clauses");
        say("s UNSATISFIABLE");
        return 20;
    }
    if (!found && out_of_memory) {
        fprintf(stderr, "%s: out of memory sizing the decimation\n", o.file);
        return 1;
    }
    return report(s, o, info, found, found && portfolio_lower >= 0 && s.opt_unsat_weight <= portfolio_lower);
}
