// The report: verification of the best assignment, solution.res, the summary line and the
// diagnostic recomputations.
#include "report.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "pms.h"

// ---------------------------------------------------------------- report

int true_literals(const Kestrum &s, const int *assignment, int c) {
    // Counts the literals of clause c that assignment makes true. A variable's value, 0 or 1, is
    // compared with the literal's sense, so a negated literal counts when its variable is 0.
    int t = 0;
    for (int j = 0; j < s.clause_lit_count[c]; ++j)
        t += assignment[s.clause_lit[c][j].var_num()] == (int)s.clause_lit[c][j].sense();
    return t;
}

// Recomputes the cost of best_soln from the clause lists alone, using none of the search's running
// counters, and compares it with opt_unsat_weight. It returns false at the first unsatisfied hard
// clause or when the two costs differ, and prints which it was.
bool Kestrum::verify_sol() {
    long long verify_unsat_weight = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int t = true_literals(*this, best_soln, c);
        if (t >= clause_true_lit_thres[c]) continue;
        // A clause is taken as hard when its weight equals top_clause_weight; clause_hard is not
        // consulted here.
        if (org_clause_weight[c] == top_clause_weight) {
            *out << "c Error: hard clause " << c << " is not satisfied" << std::endl;
            *out << "c ";
            // Two lines go out for the failed clause, its literals and then the values of their
            // variables in the same order, so they can be read against each other.
            for (int j = 0; j < clause_lit_count[c]; ++j)
                *out << (clause_lit[c][j].sense() ? "" : "-") << clause_lit[c][j].var_num() << " ";
            *out << std::endl << "c ";
            for (int j = 0; j < clause_lit_count[c]; ++j) *out << best_soln[clause_lit[c][j].var_num()] << " ";
            *out << std::endl;
            return false;
        }
        // The cost grows with how far a clause falls short: with threshold 3, one true literal and
        // a unit weight of 4, it adds (3 - 1) * 4 = 8.
        verify_unsat_weight =
            wrap_add(verify_unsat_weight, wrap_mul((long long)(clause_true_lit_thres[c] - t), org_unit_weight[c]));
    }
    if (verify_unsat_weight == opt_unsat_weight) return true;
    *out << "c Error: find opt=" << opt_unsat_weight << ", but verified opt=" << verify_unsat_weight
              << std::endl;
    return false;
}

// ---------------------------------------------------------------- output files

bool write_all(int fd, const char *s, size_t n, int &err) {
    // A write may take fewer bytes than asked, as on a pipe, so the loop goes on from where it
    // stopped. An interrupted call is repeated. A return of 0 sets no errno, so it is reported as
    // EIO instead of looping forever. With n = 0 nothing is written and the result is true.
    while (n) {
        ssize_t k = ::write(fd, s, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            err = k < 0 ? errno : EIO;
            return false;
        }
        s += k;
        n -= (size_t)k;
    }
    return true;
}

// The temporary file of the one Output_file that has one, for the signal handlers. The flag is
// set only once the file exists and cleared before it is renamed, both with the signals blocked.
static char live_temp[PATH_MAX + 16];
// Guards live_temp: the handler uses the name only while this is set. Since there is one name and
// one flag for the whole process, two Output_file objects must not hold a temporary file at the
// same time.
static volatile sig_atomic_t live_temp_set = 0;

// Saves the mask as it was in old, which the caller must hand to restore_output_signals on every
// path. The calls nest, because the restore puts back the saved mask and does not simply unblock
// the five signals.
void block_output_signals(sigset_t &old) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old);
}

void restore_output_signals(const sigset_t &old) { sigprocmask(SIG_SETMASK, &old, nullptr); }

// Runs inside a signal handler, so it does nothing but unlink, which is async-signal-safe, and
// clear the flag. Clearing it makes a second call harmless to a file made later under that name.
void Output_file::remove_temporary_from_signal() {
    if (live_temp_set) unlink(live_temp);
    live_temp_set = 0;
}

// Device and inode together identify a file, so two different paths, hard links or a descriptor
// and a path compare equal when they lead to the same one.
static bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether st is this process's standard output or standard error, set to *fd.
static bool own_stream(const struct stat &st, int *fd) {
    // Descriptor 1 is tried first, so when both streams go to the same file the answer is standard
    // output. A closed descriptor fails fstat and is passed over; *fd is left alone when neither
    // matches.
    for (int f = 1; f <= 2; ++f) {
        struct stat s;
        if (fstat(f, &s) == 0 && same_file(s, st)) {
            *fd = f;
            return true;
        }
    }
    return false;
}

// The name a temporary file goes beside: through a link to a regular file, the file itself, so
// that the rename replaces the file and keeps the link.
static std::string rename_target(const char *path) {
    struct stat l;
    // A link whose target does not exist makes realpath fail; the path itself is then returned,
    // and a rename onto it replaces the link.
    if (lstat(path, &l) == 0 && S_ISLNK(l.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved)) return resolved;
    }
    return path;
}

// Whether the temporary file beside path can be created, found by creating and removing it.
static bool temporary_possible(const char *path, std::string &reason) {
    // Creating a file needs write permission on the directory, not on the target, so trying it for
    // real is the direct test. mkstemp replaces the six X characters in place, which is why temp
    // must be a writable string and why unlink gets the changed name.
    std::string temp = rename_target(path) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        reason = strerror(errno);
        return false;
    }
    close(fd);
    unlink(temp.c_str());
    return true;
}

// Tells before the work starts whether open is likely to succeed, without touching the output
// itself. reason must come in empty, because the test after the file-type checks reads any text in
// it as a refusal. input may be null when there is no input file to compare with.
bool Output_file::check(const char *path, const char *input, std::string &reason) {
    if (!*path) {
        reason = "empty file name";
        return false;
    }
    struct stat st;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) reason = strerror(EISDIR);
        else if (S_ISBLK(st.st_mode)) reason = "is a block device";
        if (!reason.empty()) return false;
        struct stat in;
        // An input named "-" is standard input, so it is descriptor 0 that is compared. This also
        // catches an input redirected from the very file the output would replace.
        bool from_stdin = input && strcmp(input, "-") == 0;
        if (input && (from_stdin ? fstat(0, &in) : stat(input, &in)) == 0 && same_file(in, st)) {
            reason = "is the input file";
            return false;
        }
        int fd;
        // Devices, pipes and the process's own streams are written in place, with no temporary
        // file, so here the permission on the path itself decides.
        if (!S_ISREG(st.st_mode) || own_stream(st, &fd)) {
            if (access(path, W_OK) == 0) return true;
            reason = strerror(errno);
            return false;
        }
    } else if (errno != ENOENT) {
        reason = strerror(errno);
        return false;
    }
    // A new name or a regular file: the temporary file beside it must be possible.
    return temporary_possible(path, reason);
}

// Chooses one of three ways to write: through the process's own descriptor, directly into a
// special file, or into a temporary file that commit renames over the target. Only the last leaves
// the old contents in place until the new ones are complete. A file still open from an earlier
// call is abandoned first.
bool Output_file::open(const char *path, std::string &reason) {
    abandon();
    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode))) {
        reason = S_ISDIR(st.st_mode) ? strerror(EISDIR) : "is a block device";
        return false;
    }
    int fd;
    // When the path is where standard output or error already goes, the same descriptor is used. A
    // rename would detach the name from the stream, and a second descriptor would have its own
    // file position. own_fd stays false so that commit and abandon leave the stream open.
    if (exists && own_stream(st, &fd)) {
        out_fd = fd;
        own_fd = false;
        return true;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // O_NOCTTY keeps a terminal opened here from becoming the controlling terminal of the
        // process.
        out_fd = ::open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out_fd < 0) {
            reason = strerror(errno);
            return false;
        }
        own_fd = true;
        return true;
    }
    target = rename_target(path);
    // A target of PATH_MAX bytes, the seven of the suffix and the closing NUL make PATH_MAX + 8,
    // which fits live_temp, so the template is never cut short.
    if (target.size() > PATH_MAX) {
        reason = strerror(ENAMETOOLONG);
        return false;
    }
    // The signals stay blocked from before the file exists until the flag is set. A handler
    // running in between would find the flag clear and leave the file behind.
    sigset_t old;
    block_output_signals(old);
    snprintf(live_temp, sizeof live_temp, "%s.XXXXXX", target.c_str());
    out_fd = mkstemp(live_temp);
    // errno is saved at once, since restoring the mask is another system call and may change it.
    int err = errno;
    if (out_fd >= 0) live_temp_set = 1;
    restore_output_signals(old);
    if (out_fd < 0) {
        reason = strerror(err);
        return false;
    }
    own_fd = renamed = true;
    // The mask can only be read by setting it, hence the two calls. mkstemp creates files with
    // mode 0600; the fchmod gives the permissions an ordinary creation would, for example 0644
    // under a mask of 022.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(out_fd, 0666 & ~mask);
    return true;
}

// Does ahead of time what a signal handler may not do: building strings, resolving links and
// formatting names. The handler then needs only the finished plan. ready is false from the start
// and turns true only when every field the chosen way needs is filled in.
void Output_file::plan_for_signal(const char *path, Signal_plan &plan) {
    plan.ready = false;
    struct stat st;
    bool exists = stat(path, &st) == 0;
    if (exists && (S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode))) return;
    if (exists && own_stream(st, &plan.own_fd)) {
        plan.ready = true;
        return;
    }
    std::string target = exists && !S_ISREG(st.st_mode) ? std::string(path) : rename_target(path);
    if (target.size() > PATH_MAX) return;
    snprintf(plan.target, sizeof plan.target, "%s", target.c_str());
    // The process number keeps two running processes from sharing a name, and the ending keeps it
    // apart from the mkstemp names of open.
    snprintf(plan.temp, sizeof plan.temp, "%s.%ld.signal", target.c_str(), (long)getpid());
    plan.own_fd = -1;
    plan.in_place = exists && !S_ISREG(st.st_mode);
    plan.ready = true;
}

// Makes system calls only, as a handler requires. O_EXCL refuses a name that already exists, so no
// other file is overwritten; the result is then -1, which commit_from_signal accepts as a failure.
int Output_file::open_from_signal(const Signal_plan &plan) {
    if (!plan.ready) return -1;
    if (plan.own_fd >= 0) return plan.own_fd;
    if (plan.in_place) return ::open(plan.target, O_WRONLY | O_NOCTTY);
    return ::open(plan.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
}

// ok says whether the writes succeeded. A failed open or one of the process's own streams leaves
// nothing to close or rename, so ok is passed on, false for a negative fd.
bool Output_file::commit_from_signal(const Signal_plan &plan, int fd, bool ok) {
    if (fd < 0 || plan.own_fd >= 0) return ok && fd >= 0;
    // close stands first in the expression so that it runs even when ok is already false; its own
    // failure also counts, and the rename is then skipped.
    ok = close(fd) == 0 && ok;
    if (plan.in_place) return ok;
    if (ok && rename(plan.temp, plan.target) == 0) return true;
    unlink(plan.temp);
    return false;
}

bool Output_file::write(const char *s, size_t n, std::string &reason) {
    int err = 0;
    if (write_all(out_fd, s, n, err)) return true;
    reason = strerror(err);
    return false;
}

// Ends a successful write and puts the file in place. Closing comes before the rename because
// close can still report a write error, and a file with such an error must not replace the old
// one. After either result the object holds no descriptor and no temporary file.
bool Output_file::commit(std::string &reason) {
    bool ok = true;
    if (own_fd && close(out_fd) != 0) {
        ok = false;
        reason = strerror(errno);
    }
    out_fd = -1;
    if (!renamed) return ok;
    // The rename or removal and the clearing of the flag form one step for the handlers: with the
    // signals blocked, none can run while the flag is set for a name that has already gone.
    sigset_t old;
    block_output_signals(old);
    if (ok && rename(live_temp, target.c_str()) != 0) {
        ok = false;
        reason = strerror(errno);
    }
    if (!ok) unlink(live_temp);
    live_temp_set = 0;
    renamed = false;
    restore_output_signals(old);
    return ok;
}

// Drops the output without touching the target: the temporary file is removed and the old contents
// stay. It does nothing when no file is open, so it may be called repeatedly, as open does at its
// start.
void Output_file::abandon() {
    if (out_fd >= 0 && own_fd) close(out_fd);
    out_fd = -1;
    if (renamed) {
        sigset_t old;
        block_output_signals(old);
        unlink(live_temp);
        live_temp_set = 0;
        restore_output_signals(old);
        renamed = false;
    }
}

// kestrum's check before reading, as it always was: only that the temporary file can be made.
int finish_standard_output(const char *program, int status, int failure) {
    // Closing the descriptor reports what a file system keeps for the close (NFS, quotas); a
    // standard output that was closed from the start had nothing to lose.
    if (fflush(stdout) == 0 && !ferror(stdout) && (close(1) == 0 || errno == EBADF)) return status;
    // errno can be 0 when only ferror is set, the failed write being an earlier one; EIO then
    // gives the message a text.
    fprintf(stderr, "%s: cannot write the standard output: %s\n", program, strerror(errno ? errno : EIO));
    return failure;
}

// Tests only whether a file can be created beside path; an existing solution file is neither
// opened nor changed.
bool solution_file_writable(std::string &reason, const char *path) { return temporary_possible(path, reason); }

// Writes the first vars values of best_soln in the solution.res form ("N v1 v2 ... vN \n").
bool Kestrum::write_solution_file(const char *path, int vars, std::string &reason) const {
    // For three variables with the values 1, 0, 1 the text is "3 1 0 1 " and a newline. The file
    // takes its final name only in commit, so a reader never sees half a solution when path is a
    // regular file or new.
    Output_file out;
    if (!out.open(path, reason)) return false;
    std::string text = std::to_string(vars) + " ";
    for (int v = 1; v <= vars; ++v) {
        text += best_soln[v] ? "1 " : "0 ";
        // Sending the text in pieces of about 64 KiB keeps memory small for instances with many
        // variables and avoids a system call per value.
        if (text.size() >= 65536) {
            if (!out.write(text.data(), text.size(), reason)) return false;
            text.clear();
        }
    }
    text += '\n';
    return out.write(text.data(), text.size(), reason) && out.commit(reason);
}

// The figures are printed only after verify_sol has confirmed them. solution.res is written
// whatever the outcome, so its existence does not show that a feasible solution was found. A
// failed write sets error_status and does not stop the program here.
void Kestrum::print_best_solution() {
    if (best_soln_feasible == 1) {
        if (verify_sol())
            *out << opt_unsat_weight << '\t' << opt_time << '\t' << tries << '\t' << step << std::endl;
        else
            *out << "verify solion wrong " << std::endl;
    } else {
        *out << "fail to find feasible solution!" << std::endl;
    }
    std::string reason;
    if (!write_solution_file("solution.res", num_vars, reason)) {
        *out << "c error: cannot write solution.res: " << reason << std::endl;
        error_status = 1;
    }
}

// The short form of the summary: cost and time, or -1 for both when no feasible solution was
// found. It writes no file.
void Kestrum::simple_print() {
    if (best_soln_feasible == 1) {
        if (verify_sol()) *out << opt_unsat_weight << '\t' << opt_time << std::endl;
        else *out << "solution is wrong " << std::endl;
    } else {
        *out << -1 << '\t' << -1 << std::endl;
    }
}

// ---------------------------------------------------------------- diagnostics

std::string instance_dump(Kestrum &s) {
    // Lists the whole built instance as text: clauses, then the occurrences and neighbours of each
    // variable, then the unit clauses. Entries keep their stored order, so two dumps are equal
    // only when the order agrees too.
    std::string d = "vars " + std::to_string(s.num_vars) + " clauses " + std::to_string(s.num_clauses) + " top " +
                    std::to_string(s.top_clause_weight) + " soft " + std::to_string(s.total_soft_weight) + "\n";
    auto lit_text = [](int c, int v, bool sense) {
        return " " + std::to_string(c) + ":" + (sense ? "" : "-") + std::to_string(v);
    };
    for (int c = 0; c < s.num_clauses; ++c) {
        d += "c" + std::to_string(c) + " w " + std::to_string(s.org_clause_weight[c]) + " h " +
             std::to_string((int)s.clause_hard[c]) + " k " + std::to_string(s.clause_true_lit_thres[c]) + " n " +
             std::to_string(s.clause_lit_count[c]) + ":";
        // This walk ends at the entry with variable 0 and does not use clause_lit_count, which is
        // printed beside it; a disagreement between the two shows in the dump. The occurrence
        // lists below end likewise at a negative clause number.
        for (const Lit_entry *p = s.clause_lit[c]; p->var_num(); ++p) d += lit_text(c, p->var_num(), p->sense());
        d += "\n";
    }
    for (int v = 1; v <= s.num_vars; ++v) {
        d += "v" + std::to_string(v) + " n " + std::to_string(s.var_lit_count[v]) + " r " +
             std::to_string((int)s.var_repeated[v]) + ":";
        for (const Occurrence *p = s.var_lit[v]; p->clause_num() >= 0; ++p) d += lit_text(p->clause_num(), v, p->sense());
        d += " |";
        const int *nb = s.neighbor_list(v);
        for (int i = 0; i < s.var_neighbor_count[v]; ++i) d += " " + std::to_string(nb[i]);
        d += "\n";
    }
    d += "units:";
    for (int i = 0; i < s.unit_clause_count; ++i) d += lit_text(s.unit_clause[i].clause_num, s.unit_clause[i].var_num, s.unit_clause[i].sense);
    return d + "\n";
}


// Compares each kept score with one computed afresh and reports the first that differs. It only
// prints; the scores are not corrected.
void Kestrum::check_new_score() {
    for (int v = 1; v <= num_vars; ++v) {
        long long tem_score = recompute_score(v);
        if (tem_score != score[v]) {
            *out << "score is worng in variable " << v << std::endl;
            *out << "tem_score is " << tem_score << std::endl;
            *out << "score function is " << score[v] << std::endl;
            return;
        }
    }
}

// Recomputes the soft cost of cur_soln the way verify_sol does for best_soln, but passes over
// unsatisfied hard clauses, which are normal in the middle of a search. Nothing is printed when it
// agrees with soft_unsat_weight.
void Kestrum::check_softunsat_weight() {
    long long verify_unsat_weight = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int t = true_literals(*this, cur_soln, c);
        if (t < clause_true_lit_thres[c] && org_clause_weight[c] != top_clause_weight)
            verify_unsat_weight =
                wrap_add(verify_unsat_weight, wrap_mul((long long)(clause_true_lit_thres[c] - t), org_unit_weight[c]));
    }
    if (verify_unsat_weight == soft_unsat_weight) return;
    *out << step << std::endl;
    *out << "verify unsat weight is" << verify_unsat_weight << " and soft unsat weight is " << soft_unsat_weight
              << std::endl;
}

// Sums wrap like the engine's, so the comparison holds for extreme weights too.
typedef unsigned long long u64;

// Rebuilds from the clauses and cur_soln everything the search keeps incrementally and returns the
// first disagreement as text, or an empty string when all agree. It changes nothing. It must be
// called between steps, when the lists are settled: raised_vars, for one, has to be empty.
std::string Kestrum::search_state_fault() const {
    const int m = num_clauses, n = num_vars;
    auto fault = [](const std::string &what, long long which) { return what + " " + std::to_string(which); };
    std::vector<u64> defined_score((size_t)n + 1, 0);
    // These count appearances and are not mere flags, so a clause listed twice gives 2 and fails
    // the comparisons with 0 or 1 below.
    std::vector<int> on_hard_list((size_t)m, 0), on_soft_list((size_t)m, 0);
    for (int i = 0; i < large_weight_clauses_count; ++i) ++on_hard_list[(size_t)large_weight_clauses[i]];
    for (int i = 0; i < soft_large_weight_clauses_count; ++i) ++on_soft_list[(size_t)soft_large_weight_clauses[i]];
    int hard_unsat = 0, soft_unsat = 0, uncapped = 0;
    u64 cost = 0;
    for (int c = 0; c < m; ++c) {
        const int k = clause_true_lit_thres[c];
        const long long w = org_clause_weight[c];
        const bool hard = w == top_clause_weight;
        if ((clause_hard[c] != 0) != hard) return fault("clause_hard of clause", c);
        // The record's copies of the clause: its kind, threshold and the literals the search
        // walks, which must be the list's in its current order.
        const Search_clause &r = search_clause[c];
        if ((r.hard != 0) != hard || r.threshold != k) return fault("search record of clause", c);
        const int n = clause_lit_count[c];
        if (n > 0 && n <= SEARCH_SHORT_CLAUSE) {
            if (r.short_count != n) return fault("search record of clause", c);
            // The bound is j <= n because the copy must include the entry that ends the list.
            for (int j = 0; j <= n; ++j)
                if (r.lits[j].code != clause_lit[c][j].code) return fault("literals in the search record of clause", c);
        } else if (r.short_count != 0 || r.list() != clause_lit[c]) {
            return fault("search record of clause", c);
        }
        // x combines the numbers of the true variables by exclusive or. With 3 and 5 true it is 6;
        // when 5 turns false, 6 ^ 5 leaves 3, so at a count of one it names the only true variable
        // without a walk.
        int t = 0, x = 0;
        for (const Lit_entry *p = clause_lit[c]; p->var_num(); ++p)
            if (cur_soln[p->var_num()] == (int)p->sense()) ++t, x ^= p->var_num();
        if (t != sat_count[c]) return fault("sat_count of clause", c);
        if (x != sat_var_xor[c]) return fault("sat_var_xor of clause", c);
        // A soft weight is divided by the threshold and rounded up: weight 10 with threshold 3
        // gives (10 + 3 - 1) / 3 = 4. Unsigned arithmetic avoids signed overflow in the sum.
        const long long unit = hard ? 1 : (long long)(((u64)w + (u64)k - 1) / (u64)k);
        if (org_unit_weight[c] != unit) return fault("org_unit_weight of clause", c);
        if (t < k) {
            const int index = hard ? index_in_hardunsat_stack[c] : index_in_softunsat_stack[c];
            const int *stack = hard ? hardunsat_stack : softunsat_stack;
            const int fill = hard ? hardunsat_stack_fill_pointer : softunsat_stack_fill_pointer;
            // Each unsatisfied clause must sit at its own recorded index. Together with the equal
            // totals checked after the loop, this also rules out satisfied or repeated clauses on
            // the stack.
            if (index < 0 || index >= fill || stack[index] != c)
                return fault("unsatisfied clause not on its stack:", c);
            if (hard) ++hard_unsat;
            else ++soft_unsat, cost += (u64)(k - t) * (u64)unit;
        }
        const u64 cw = (u64)clause_weight[c], uw = (u64)unit_weight[c];
        if (weighting == WEIGHTING_AWARE) {
            // Start plus a whole number of raises; listed while above the start.
            const long long start = hard ? aware_hard_start : weight_step[c], inc = hard ? aware_hard_inc : start;
            // With a start of 4 and a raise of 4, a unit weight of 12 is 8 above and passes, while
            // 10 leaves a remainder of 2 and fails. With no positive raise the weight must still
            // be at its start, which also avoids a division by zero.
            const long long above = unit_weight[c] - start;
            if (above < 0 || (inc > 0 ? above % inc != 0 : above != 0)) return fault("weight-aware unit weight of clause", c);
            const int listed = hard ? on_hard_list[(size_t)c] : on_soft_list[(size_t)c];
            if (listed != (above > 0) || (hard ? on_soft_list[(size_t)c] : on_hard_list[(size_t)c]) ||
                (!hard && on_soft_list[(size_t)c] != already_in_soft_large_weight_stack[c]))
                return fault("weight-aware list membership of clause", c);
        } else if (hard) {
            if (cw != (u64)k * uw) return fault("weight of hard clause", c);
            // Listed when raised: only a clause of threshold 1 meets the weight the raise tests.
            if (on_hard_list[(size_t)c] != (k == 1 && clause_weight[c] > 1))
                return fault("large_weight_clauses membership of clause", c);
        } else {
            // Each raise of the unit weight by 1 raises the clause weight by k. With weight 10,
            // threshold 3 and a first unit weight of 4, a unit weight of 5 goes with a clause
            // weight of 13.
            if (cw - (u64)w != (u64)k * (uw - (u64)org_unit_weight[c])) return fault("weight of soft clause", c);
            if (on_hard_list[(size_t)c]) return fault("soft clause on large_weight_clauses:", c);
            // Listed while raised above the start, and from the start when it weighs above its threshold.
            if (on_soft_list[(size_t)c] != already_in_soft_large_weight_stack[c] ||
                (w >= 1 && clause_weight[c] != w && on_soft_list[(size_t)c] != 1) ||
                (on_soft_list[(size_t)c] && clause_weight[c] == w && w <= k))
                return fault("soft_large_weight_clauses membership of clause", c);
        }
        // A hard clause must never be marked as capped; for a soft one the stored mark must agree
        // with soft_weight_capped.
        if (hard ? soft_capped[c] != 0 : (soft_capped[c] != 0) != soft_weight_capped(c))
            return fault("soft_capped of clause", c);
        if (!hard && t < k && !soft_capped[c]) ++uncapped;
        // Defines the score by what a flip would do. Below the threshold, making a literal true
        // gains the unit weight and making one false loses it. Exactly at the threshold, losing a
        // true literal breaks the clause. Above it, no single flip matters, so nothing is added.
        for (const Lit_entry *p = clause_lit[c]; p->var_num(); ++p) {
            const bool is_true = cur_soln[p->var_num()] == (int)p->sense();
            if (t < k) defined_score[(size_t)p->var_num()] += is_true ? -uw : uw;
            else if (t == k && is_true) defined_score[(size_t)p->var_num()] -= uw;
        }
    }
    for (int v = 1; v <= n; ++v)
        if (lit_truth[v].of_sense[0] != (cur_soln[v] == 0) || lit_truth[v].of_sense[1] != (cur_soln[v] == 1))
            return fault("lit_truth of variable", v);
    if (hard_unsat != hardunsat_stack_fill_pointer) return fault("hardunsat_stack holds", hardunsat_stack_fill_pointer);
    if (soft_unsat != softunsat_stack_fill_pointer) return fault("softunsat_stack holds", softunsat_stack_fill_pointer);
    if (hard_unsat_nb != hardunsat_stack_fill_pointer) return fault("hard_unsat_nb is", hard_unsat_nb);
    if (uncapped != uncapped_softunsat_count) return fault("uncapped_softunsat_count is", uncapped_softunsat_count);
    if ((u64)soft_unsat_weight != cost) return fault("soft_unsat_weight is", soft_unsat_weight);
    if (goodvar_stack_fill_pointer < 0 || goodvar_stack_fill_pointer > n)
        return fault("goodvar_stack_fill_pointer is", goodvar_stack_fill_pointer);
    if (score_drop_stack_fill_pointer < 0 || score_drop_stack_fill_pointer > n)
        return fault("score_drop_stack_fill_pointer is", score_drop_stack_fill_pointer);
    if (raised_vars_count != 0) return fault("raised_vars left over:", raised_vars_count);
    std::vector<char> on_drop_stack((size_t)n + 1, 0);
    for (int i = 0; i < score_drop_stack_fill_pointer; ++i) {
        int v = score_drop_stack[i];
        // The increment returns the earlier count, so a second appearance of the same variable is
        // a fault; the range tests stand first to keep the index valid.
        if (v < 1 || v > n || on_drop_stack[(size_t)v]++) return fault("score_drop_stack entry", i);
    }
    for (int i = 0; i < goodvar_stack_fill_pointer; ++i) {
        int v = goodvar_stack[i];
        // The position recorded for the variable must be this one, so a variable standing twice
        // fails at one of its places.
        if (v < 1 || v > n || already_in_goodvar_stack[v] != i) return fault("goodvar_stack entry", i);
        // What the next sweep removes must be on its list.
        if (score[v] <= 0 && !on_drop_stack[(size_t)v]) return fault("unlisted non-positive goodvar_stack entry", v);
    }
    for (int v = 1; v <= n; ++v) {
        if ((u64)score[v] != defined_score[(size_t)v])
            return fault("score of variable", v) + ": " + std::to_string(score[v]) + ", defined " +
                   std::to_string((long long)defined_score[(size_t)v]);
        // The reverse direction: -1 means not on the stack, and any other value must point at an
        // entry holding this variable. The loop over the stack alone would miss a stale position
        // of a variable that has left it.
        int p = already_in_goodvar_stack[v];
        if (p != -1 && (p < 0 || p >= goodvar_stack_fill_pointer || goodvar_stack[p] != v))
            return fault("already_in_goodvar_stack of variable", v);
        if ((already_in_score_drop_stack[v] != 0) != (on_drop_stack[(size_t)v] != 0))
            return fault("already_in_score_drop_stack of variable", v);
    }
    return std::string();
}

// Calls settings before init and then prints the state they leave: time, unsatisfied hard clauses,
// soft cost and the size of goodvar_stack. There is no search loop in this body.
void Kestrum::local_search(std::vector<int> &init_solution) {
    settings();
    init(init_solution);
    *out << "time is " << get_runtime() << std::endl;
    *out << "hard unsat nb is " << hard_unsat_nb << std::endl;
    *out << "soft unsat nb is " << soft_unsat_weight << std::endl;
    *out << "goodvar nb is " << goodvar_stack_fill_pointer << std::endl;
}
