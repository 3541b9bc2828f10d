// Benchmark program: reads one instance with the solver's own reader, then runs the driver's
// exact course for a fixed number of flips, and prints one tab-separated line of key=value
// fields beginning with "bench". The figures do not depend on a cut-off: the same build on the
// same instance always makes the same flips, which the digest confirms.
//
// Usage: bench_steps INSTANCE [FLIPS]   (FLIPS defaults to 2000000; 0 measures reading only)
//
// Trace: when KESTRUM_BENCH_TRACE names a file, the program writes to it one line "CPU COST" for
// every improvement of the run's best record, CPU being the process's CPU seconds (reading
// included) when the flip after the record ends. The course is the same for every build that
// keeps the digest, so two traces show the same costs at the times each build reaches them.
//
// Lockstep: when KESTRUM_BENCH_SYNC="R,W" names two open descriptors, the program stops before
// reading, after reading, after the first flip and after every block of flips; at each stop it
// writes one byte to W and waits for one byte on R. The runner uses this to run two builds block
// by block in turn, so that both meet the same spells of a busy machine. Waiting costs no CPU
// time, and every stop lies outside the timed spans.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

// Trees from before the engine's parts were compiled keep their flip-budget driver apart.
#ifdef KESTRUM_BENCH_OLD_DRIVER
#include "drive.h"
#else
#include "pms.h"
#endif

static double clock_seconds(clockid_t id) {
    struct timespec ts;
    clock_gettime(id, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

// CPU time, the clock the cut-off uses; wall time only to show waiting on the disk.
static double cpu_now() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }
static double wall_now() { return clock_seconds(CLOCK_MONOTONIC); }

// System CPU time so far (reading the file, faulting in fresh memory). The kernel splits CPU
// time into user and system by tick samples, so only spans of a tenth of a second or more give a
// usable share.
static double sys_cpu_now() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_stime.tv_sec + 1e-6 * (double)ru.ru_stime.tv_usec;
}

// High-water mark of this program's resident set so far, in KiB. VmHWM belongs to the address
// space that exec created; ru_maxrss would also carry over the launching process's peak.
static long peak_rss_kb() {
    long kb = -1;
    if (FILE *f = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "VmHWM: %ld", &kb) == 1) break;
        fclose(f);
    }
    if (kb >= 0) return kb;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

const unsigned long long BLOCKS = 40;  // timed blocks of a search run

static int sync_in = -1, sync_out = -1;  // lockstep descriptors, -1 when running alone

static void open_lockstep() {
    const char *sync_fds = getenv("KESTRUM_BENCH_SYNC");
    if (!sync_fds || sscanf(sync_fds, "%d,%d", &sync_in, &sync_out) != 2) sync_in = sync_out = -1;
}

// One stop of the lockstep; a closed partner ends the lockstep and the run goes on alone.
static void lockstep_stop() {
    if (sync_out < 0) return;
    char c = 's';
    ssize_t n;
    do n = write(sync_out, &c, 1);
    while (n < 0 && errno == EINTR);
    if (n == 1) {
        do n = read(sync_in, &c, 1);
        while (n < 0 && errno == EINTR);
    }
    if (n != 1) sync_in = sync_out = -1;
}

static void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void appendf(std::string &out, const char *format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n >= (int)sizeof buf) {
        std::vector<char> big((size_t)n + 1);
        va_start(ap, format);
        vsnprintf(big.data(), big.size(), format, ap);
        va_end(ap);
        out.append(big.data(), (size_t)n);
    } else if (n > 0) {
        out.append(buf, (size_t)n);
    }
}

// FNV-1a over 64-bit words instead of bytes: three multiplies per flip keep the digest's share of
// the timed loop small, and any change in the course of the search changes the value.
struct Course_digest {
    unsigned long long h = 14695981039346656037ull;
    void add(unsigned long long x) {
        h ^= x;
        h *= 1099511628211ull;
    }
};

int main(int argc, char *argv[]) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s INSTANCE [FLIPS]\n", argc > 0 ? argv[0] : "bench_steps");
        return 2;
    }
    const char *file = argv[1];
    char *end = nullptr;
    unsigned long long total_flips = argc == 3 ? strtoull(argv[2], &end, 10) : 2000000ull;
    if (argc == 3 && (end == argv[2] || *end)) {
        fprintf(stderr, "bench_steps: flip count \"%s\" is not a number\n", argv[2]);
        return 2;
    }
    struct stat st;
    long long bytes = stat(file, &st) == 0 ? (long long)st.st_size : -1;

    open_lockstep();
    long rss_start_kb = peak_rss_kb();
    Kestrum s;
    lockstep_stop();
    double sys0 = sys_cpu_now(), cpu0 = cpu_now(), wall0 = wall_now();
    if (!s.build_instance(file)) {
        fprintf(stderr, "%s\n", s.error_message.c_str());
        return 1;
    }
    double read_cpu = cpu_now() - cpu0, read_wall = wall_now() - wall0, read_sys = sys_cpu_now() - sys0;
    long rss_read_kb = peak_rss_kb();

    // Occurrences as read, and the sum of squared clause lengths that bounds neighbour building.
    long long lits = 0, sq_lits = 0;
    for (int c = 0; c < s.num_clauses; ++c) {
        lits += s.clause_lit_count[c];
        sq_lits += (long long)s.clause_lit_count[c] * s.clause_lit_count[c];
    }

    // Built up and printed at the end: the solver's own warnings also go to standard output.
    std::string out;
    appendf(out, "bench\tfile=%s\tbytes=%lld\tvars=%d\tclauses=%d\tlits=%lld\tsq_lits=%lld\tread_cpu_s=%.6f"
                 "\tread_wall_s=%.6f\tread_sys_s=%.6f\trss_start_kb=%ld\trss_read_kb=%ld",
            file, bytes, s.num_vars, s.num_clauses, lits, sq_lits, read_cpu, read_wall, read_sys, rss_start_kb,
            rss_read_kb);
    if (total_flips > 0) {
        // The solver never seeds, so its course starts from rand()'s default state; say so explicitly.
#if defined(KESTRUM_HAS_SOLVER_SRAND)
        s.kestrum_srand(1);
#elif defined(KESTRUM_HAS_KESTRUM_SRAND)
        kestrum_srand(1);
#else
        srand(1);
#endif
        Course_digest digest;
        // CPU time of each block of flips after the first. The course is fixed, so block b holds the
        // same flips in every run of every build that leaves the digest unchanged, and the runner
        // can take each block's fastest run to filter out noise.
        const unsigned long long block = total_flips / BLOCKS > 0 ? total_flips / BLOCKS : 1;
        std::vector<double> block_cpu;
        block_cpu.reserve(BLOCKS + 1);
        unsigned long long to_mark = 1;  // a count-down, not a division per flip
        double init_cpu = 0, block_start = 0;
        bool first_mark = true;
        lockstep_stop();
        double search_cpu0 = cpu_now();
        const char *trace_file = getenv("KESTRUM_BENCH_TRACE");
        std::vector<std::pair<double, long long>> trace;
        long long traced_cost = -1;
        s.settings();
        unsigned long long flips = drive_steps(s, total_flips, [&](Kestrum &k, int flipvar) {
            if (trace_file && k.best_soln_feasible && k.opt_unsat_weight != traced_cost) {
                traced_cost = k.opt_unsat_weight;
                trace.emplace_back(cpu_now(), traced_cost);
            }
            digest.add((unsigned long long)flipvar);
            digest.add((unsigned long long)k.soft_unsat_weight);
            digest.add((unsigned long long)k.hard_unsat_nb);
            if (--to_mark == 0) {
                to_mark = block;
                double now = cpu_now();
                if (first_mark) init_cpu = now - search_cpu0;
                else block_cpu.push_back(now - block_start);
                first_mark = false;
                lockstep_stop();
                block_start = cpu_now();
            }
        });
        double search_cpu1 = cpu_now();
        long rss_peak_kb = peak_rss_kb();
        if (trace_file) {
            // A cost-0 record ends the run before any callback sees it.
            if (s.best_soln_feasible && s.opt_unsat_weight != traced_cost) trace.emplace_back(search_cpu1, s.opt_unsat_weight);
            FILE *f = fopen(trace_file, "w");
            if (!f) {
                fprintf(stderr, "bench_steps: cannot write %s\n", trace_file);
                return 1;
            }
            for (const auto &point : trace) fprintf(f, "%.6f %lld\n", point.first, point.second);
            fclose(f);
        }

        // Decimation, the first init and the first flip form the start-up; the rate is over the rest.
        if (flips == 0) init_cpu = search_cpu1 - search_cpu0;
        if (flips > 1 && (flips - 1) % block != 0) block_cpu.push_back(search_cpu1 - block_start);
        double flip_cpu = 0;
        for (double b : block_cpu) flip_cpu += b;
        double flips_per_s = flips > 1 && flip_cpu > 0 ? (double)(flips - 1) / flip_cpu : 0;
        const char *stop = flips == total_flips ? "limit" : (s.opt_unsat_weight == 0 ? "cost0" : "other");
        double bytes_per_lit = lits > 0 ? (double)(rss_peak_kb - rss_start_kb) * 1024.0 / (double)lits : 0;
        appendf(out, "\tinit_cpu_s=%.6f\tflips=%llu\tflip_cpu_s=%.6f\tflips_per_s=%.1f\tstop=%s\tbest=%lld"
                     "\tdigest=%016llx\trss_peak_kb=%ld\tbytes_per_lit=%.1f\tblock_cpu_s=",
                init_cpu, flips, flip_cpu, flips_per_s, stop, s.best_soln_feasible ? s.opt_unsat_weight : -1LL,
                digest.h, rss_peak_kb, bytes_per_lit);
        for (size_t i = 0; i < block_cpu.size(); ++i) appendf(out, "%s%.6f", i > 0 ? "," : "", block_cpu[i]);
    }
    printf("%s\n", out.c_str());
    fflush(stdout);
    return 0;
}
