// kestrum-check [--format F] INSTANCE SOLUTION: recomputes, independently of any search, whether
// an assignment satisfies every hard clause of a problem and what it costs.
//
// INSTANCE is the solver's own format or a WCNF, CNF or OPB problem (plain or compressed), read
// by the readers the programs use; a header "p WORD" with a word other than wcnf or cnf means the
// solver's format unless --format says otherwise. SOLUTION is a solution.res ("N v1 ... vN") or a
// solver's output holding v lines.
//
// Output on standard output, one item a line:
//   hard clauses violated: N
//   cost: X     (for WCNF and CNF the weight of the falsified soft clauses, for OPB the objective
//                value with its constants; for the solver's format the instance's own cost)
//   violated hard clause C (threshold K, T true): LITERALS   (the first 5, C counted from 0 in
//                the instance built)
//   feasible | infeasible
// Exit status: 0 feasible, 1 infeasible, 2 when the instance or the solution cannot be read or the
// verdict cannot be written.
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "formats.h"
#include "pms.h"
#include "read.h"
#include "report.h"

static const int SHOWN_CLAUSES = 5;    // violated hard clauses listed by number
static const int SHOWN_LITERALS = 20;  // literals listed per violated clause

static int error_exit(const std::string &message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

static const char USAGE[] = "usage: kestrum-check [--format auto|wcnf|cnf|opb|native] INSTANCE SOLUTION\n";

static int usage() {
    fputs(USAGE, stderr);
    fputs("Try 'kestrum-check --help'.\n", stderr);
    return 2;
}

static int help() {
    printf("%s"
           "Recomputes, independently of any search, whether the assignment in SOLUTION\n"
           "satisfies every hard clause of INSTANCE and what it costs.\n"
           "\n"
           "INSTANCE: WCNF (classic or 2022), CNF, OPB or the solver's native format, plain\n"
           "or compressed (%s, told by the first bytes);\n"
           "\"-\" reads standard input. A header \"p WORD\" with a word other than wcnf or\n"
           "cnf means the native format unless --format says otherwise.\n"
           "SOLUTION: a solution.res (\"N v1 ... vN\"), or a solver's output whose v lines\n"
           "give the values in any of the three forms: \"v 0110\", \"v 1 -2 -3 4\" or\n"
           "\"v x1 -x2 -x3 x4\".\n"
           "\n"
           "Prints \"hard clauses violated: N\", \"cost: X\" (the problem's own objective),\n"
           "the first violated hard clauses, then \"feasible\" or \"infeasible\".\n"
           "Exit status: 0 feasible, 1 infeasible, 2 when the instance or the solution\n"
           "cannot be read or the verdict cannot be written.\n",
           USAGE, compressed_input_names());
    return finish_standard_output("kestrum-check", 0, 2);
}

int main(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return help();
    }
    Input_format fmt = Input_format::automatic;
    int first = 1;
    if (argc > 1 && strcmp(argv[1], "--format") == 0) {
        if (argc < 3 || !parse_input_format(argv[2], fmt)) return usage();
        first = 3;
    }
    if (argc - first != 2) return usage();
    const char *instance = argv[first], *solution = argv[first + 1];

    Kestrum s;
    Problem_info info;
    Read_error err;
    if (!read_problem(s, instance, fmt, info, err)) {
        if (err.cannot_open) return error_exit(std::string(instance) + ": cannot open the instance");
        return error_exit(located_message(err));
    }
    std::vector<char> value;
    std::string message;
    if (!read_solution(solution, info.original_vars, value, message)) return error_exit(message);

    if (info.hard_empty) {
        fputs("the problem holds an empty hard clause: no assignment is feasible\ninfeasible\n", stdout);
        return finish_standard_output("kestrum-check", 1, 2);
    }

    Check_result r = check_assignment(s, value, SHOWN_CLAUSES);
    std::string out = "hard clauses violated: " + std::to_string(r.hard_violated) + "\n";
    out += "cost: " + int128_text((__int128)r.cost + info.offset) + "\n";
    for (size_t i = 0; i < r.shown.size(); ++i) {
        int c = r.shown[i];
        out += "violated hard clause " + std::to_string(c) + " (threshold " +
               std::to_string(s.clause_true_lit_thres[c]) + ", " + std::to_string(r.shown_true[i]) + " true):";
        for (int j = 0; j < s.clause_lit_count[c] && j < SHOWN_LITERALS; ++j) {
            const Lit_entry &l = s.clause_lit[c][j];
            out += " " + std::string(l.sense() ? "" : "-") + std::to_string(l.var_num());
        }
        if (s.clause_lit_count[c] > SHOWN_LITERALS)
            out += " ... (" + std::to_string(s.clause_lit_count[c]) + " literals)";
        out += "\n";
    }
    if (r.hard_violated > SHOWN_CLAUSES)
        out += "... and " + std::to_string(r.hard_violated - SHOWN_CLAUSES) + " more violated hard clauses\n";
    out += r.hard_violated ? "infeasible\n" : "feasible\n";
    fputs(out.c_str(), stdout);
    s.free_memory();
    // A verdict that did not arrive is no verdict: status 2, as for what cannot be read.
    return finish_standard_output("kestrum-check", r.hard_violated ? 1 : 0, 2);
}
