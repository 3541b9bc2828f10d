// The report: verification of the best assignment, solution.res, the summary line and the
// diagnostic recomputations.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "pms.h"

// ---------------------------------------------------------------- report

// True literals of clause c under an assignment, counted afresh from the clause's list.
static int true_literals(const Kestrum &s, const int *assignment, int c) {
    int t = 0;
    for (int j = 0; j < s.clause_lit_count[c]; ++j)
        t += assignment[s.clause_lit[c][j].var_num] == (int)s.clause_lit[c][j].sense;
    return t;
}

bool Kestrum::verify_sol() {
    long long verify_unsat_weight = 0;
    for (int c = 0; c < num_clauses; ++c) {
        int t = true_literals(*this, best_soln, c);
        if (t >= clause_true_lit_thres[c]) continue;
        if (org_clause_weight[c] == top_clause_weight) {
            *out << "c Error: hard clause " << c << " is not satisfied" << std::endl;
            *out << "c ";
            for (int j = 0; j < clause_lit_count[c]; ++j)
                *out << (clause_lit[c][j].sense ? "" : "-") << clause_lit[c][j].var_num << " ";
            *out << std::endl << "c ";
            for (int j = 0; j < clause_lit_count[c]; ++j) *out << best_soln[clause_lit[c][j].var_num] << " ";
            *out << std::endl;
            return false;
        }
        verify_unsat_weight =
            wrap_add(verify_unsat_weight, wrap_mul((long long)(clause_true_lit_thres[c] - t), org_unit_weight[c]));
    }
    if (verify_unsat_weight == opt_unsat_weight) return true;
    *out << "c Error: find opt=" << opt_unsat_weight << ", but verified opt=" << verify_unsat_weight
              << std::endl;
    return false;
}

// The temporary file beside the solution file that the final write renames over it. The check
// before reading creates the same file, so a run that passes it can create it again at the end.
static int create_solution_temp(const char *path, std::string &tmp_name, std::string &reason) {
    tmp_name = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&tmp_name[0]);
    if (fd < 0) reason = strerror(errno);
    return fd;
}

bool solution_file_writable(std::string &reason, const char *path) {
    std::string tmp_name;
    int fd = create_solution_temp(path, tmp_name, reason);
    if (fd < 0) return false;
    close(fd);
    unlink(tmp_name.c_str());
    return true;
}

// Writes the first vars values of best_soln in the solution.res form to path, through a temporary
// file beside it that is renamed over it, so the file is never torn.
bool Kestrum::write_solution_file(const char *path, int vars, std::string &reason) const {
    std::string tmp_name;
    int fd = create_solution_temp(path, tmp_name, reason);
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE *f = fdopen(fd, "w");
    if (!f) {
        reason = strerror(errno);
        close(fd);
        unlink(tmp_name.c_str());
        return false;
    }
    fprintf(f, "%d ", vars);
    for (int v = 1; v <= vars; ++v) fprintf(f, "%d ", best_soln[v]);
    fputc('\n', f);
    bool ok = fflush(f) == 0 && !ferror(f);
    if (!ok) reason = strerror(errno);
    if (fclose(f) != 0 && ok) {
        ok = false;
        reason = strerror(errno);
    }
    if (ok && rename(tmp_name.c_str(), path) != 0) {
        ok = false;
        reason = strerror(errno);
    }
    if (!ok) unlink(tmp_name.c_str());
    return ok;
}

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

void Kestrum::simple_print() {
    if (best_soln_feasible == 1) {
        if (verify_sol()) *out << opt_unsat_weight << '\t' << opt_time << std::endl;
        else *out << "solution is wrong " << std::endl;
    } else {
        *out << -1 << '\t' << -1 << std::endl;
    }
}

// ---------------------------------------------------------------- diagnostics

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

void Kestrum::local_search(std::vector<int> &init_solution) {
    settings();
    init(init_solution);
    *out << "time is " << get_runtime() << std::endl;
    *out << "hard unsat nb is " << hard_unsat_nb << std::endl;
    *out << "soft unsat nb is " << soft_unsat_weight << std::endl;
    *out << "goodvar nb is " << goodvar_stack_fill_pointer << std::endl;
}
