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

// Reads "N v1 ... vN" into values[1..N]; blanks and line ends both separate values.
static bool read_solution(const char *path, int num_vars, std::vector<char> &values, std::string &message) {
    FILE *f = fopen(path, "r");
    if (!f) {
        message = std::string(path) + ": cannot open: " + strerror(errno);
        return false;
    }
    long long line = 1;
    long long count = -1;  // the leading N once read
    long long i = 0;       // values read
    std::string token;
    long long token_line = 1;
    bool ok = true;
    auto fault = [&](long long at, const std::string &what) {
        message = std::string(path) + ":" + std::to_string(at) + ": " + what;
        ok = false;
    };
    auto take = [&]() {
        if (count < 0) {
            char *e;
            errno = 0;
            long long n = strtoll(token.c_str(), &e, 10);
            if (*e || token[0] == '+' || errno == ERANGE || n < 0)
                return fault(token_line, "variable count \"" + token.substr(0, 24) + "\" is not a count");
            if (n != num_vars)
                return fault(token_line, "solution has " + token + " variables, the instance " + std::to_string(num_vars));
            count = n;
            values.assign((size_t)num_vars + 1, 0);
            return;
        }
        if (i == count) return fault(token_line, "more than " + std::to_string(count) + " values");
        if (token != "0" && token != "1")
            return fault(token_line, "value \"" + token.substr(0, 24) + "\" of variable " + std::to_string(i + 1) +
                                         " is not 0 or 1");
        values[(size_t)++i] = token[0] == '1';
    };
    int ch;
    while (ok && (ch = getc_unlocked(f)) != EOF) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f') {
            if (!token.empty()) take(), token.clear();
            if (ch == '\n') ++line;
            continue;
        }
        if (token.empty()) token_line = line;
        if (token.size() < 64) token += (char)ch;
    }
    if (ok && ferror(f)) {
        message = std::string(path) + ": cannot read: " + strerror(errno);
        ok = false;
    }
    if (ok && !token.empty()) take();
    fclose(f);
    if (!ok) return false;
    if (count < 0) {
        message = std::string(path) + ":" + std::to_string(line) + ": empty solution, expected the variable count";
        return false;
    }
    if (i < count) {
        message = std::string(path) + ":" + std::to_string(line) + ": solution ends after " + std::to_string(i) + " of " +
                  std::to_string(count) + " values";
        return false;
    }
    return true;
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
