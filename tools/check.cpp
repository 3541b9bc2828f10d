// kestrum-check INSTANCE SOLUTION: recomputes, independently of any search, whether an assignment
// satisfies every hard clause of an instance and what it costs.
//
// Output on standard output, one item a line:
//   hard clauses violated: N
//   cost: X
//   violated hard clause C (threshold K, T true): LITERALS   (the first 5, C counted from 0)
//   feasible | infeasible
// Exit status: 0 feasible, 1 infeasible, 2 when the instance or the solution cannot be read.
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "pms.h"

static const int SHOWN_CLAUSES = 5;   // violated hard clauses listed by number
static const int SHOWN_LITERALS = 20;  // literals listed per violated clause

static std::string u128_text(unsigned __int128 m) {
    char digits[48];
    int n = 0;
    do digits[n++] = (char)('0' + (int)(m % 10)), m /= 10;
    while (m);
    std::string s;
    while (n) s += digits[--n];
    return s;
}

static int error_exit(const std::string &message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 2;
}

int main(int argc, char *argv[]) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s INSTANCE SOLUTION\n", argc > 0 ? argv[0] : "kestrum-check");
        return 2;
    }
    Kestrum s;
    if (!s.build_instance(argv[1])) {
        if (s.error_status == 255) return error_exit(std::string(argv[1]) + ": cannot open the instance");
        // The reader's messages read "c error: FILE:LINE: message".
        std::string m = s.error_message;
        if (m.compare(0, 9, "c error: ") == 0) m.erase(0, 9);
        return error_exit(m);
    }
    std::vector<char> value;
    std::string message;
    if (!read_solution(argv[2], s.num_vars, value, message)) return error_exit(message);

    // Each term is below 2^31 * 2^63 and there are fewer than 2^31 clauses: the sum fits 128 bits.
    unsigned __int128 cost = 0;
    long long hard_violated = 0;
    std::vector<int> shown;
    for (int c = 0; c < s.num_clauses; ++c) {
        int t = 0;
        for (int j = 0; j < s.clause_lit_count[c]; ++j) {
            const lit &l = s.clause_lit[c][j];
            t += value[(size_t)l.var_num] == (char)l.sense;
        }
        int k = s.clause_true_lit_thres[c];
        if (t >= k) continue;
        long long w = s.org_clause_weight[c];
        if (w == s.top_clause_weight) {
            if (hard_violated++ < SHOWN_CLAUSES) shown.push_back(c);
            continue;
        }
        unsigned long long unit = (unsigned long long)(w / k + (w % k != 0));
        cost += (unsigned __int128)(unsigned)(k - t) * unit;
    }

    std::string out = "hard clauses violated: " + std::to_string(hard_violated) + "\n";
    out += "cost: " + u128_text(cost) + "\n";
    for (int c : shown) {
        int t = 0;
        for (int j = 0; j < s.clause_lit_count[c]; ++j)
            t += value[(size_t)s.clause_lit[c][j].var_num] == (char)s.clause_lit[c][j].sense;
        out += "violated hard clause " + std::to_string(c) + " (threshold " +
               std::to_string(s.clause_true_lit_thres[c]) + ", " + std::to_string(t) + " true):";
        for (int j = 0; j < s.clause_lit_count[c] && j < SHOWN_LITERALS; ++j) {
            const lit &l = s.clause_lit[c][j];
            out += " " + std::string(l.sense ? "" : "-") + std::to_string(l.var_num);
        }
        if (s.clause_lit_count[c] > SHOWN_LITERALS)
            out += " ... (" + std::to_string(s.clause_lit_count[c]) + " literals)";
        out += "\n";
    }
    if (hard_violated > SHOWN_CLAUSES)
        out += "... and " + std::to_string(hard_violated - SHOWN_CLAUSES) + " more violated hard clauses\n";
    out += hard_violated ? "infeasible\n" : "feasible\n";
    fputs(out.c_str(), stdout);
    fflush(stdout);
    s.free_memory();
    return hard_violated ? 1 : 0;
}
