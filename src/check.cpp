// The checker's readers and its recount; see check.h.
#include "check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "read.h"

// The message of a solution reader's fault at line at; one met at a NUL byte is the NUL's (see
// Byte_source::at_nul_byte).
static std::string fault_text(const Byte_source &in, const char *path, long long at, const std::string &what) {
    return in.at_nul_byte() ? located_message(path, in.line, NUL_BYTE_TEXT) : located_message(path, at, what);
}

// Reads "N v1 ... vN" into values[1..N]; blanks and line ends both separate values.
bool read_solution_res(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                       std::string &message) {
    long long count = -1;  // the leading N once read
    long long i = 0;       // values read
    std::string text;
    auto fault = [&](long long at, const std::string &what) {
        message = fault_text(in, path, at, what);
        return false;
    };
    for (;;) {
        in.skip_blanks();
        int ch = in.peek();
        if (ch < 0) break;
        if (ch == '\n') {
            ++in.p, ++in.line;
            continue;
        }
        long long line = in.line;
        if (count < 0) {
            long long n = -1;
            bool plus = ch == '+';
            int r = read_integer(in, n, text);
            if (r == TOKEN_OK) text = std::to_string(n);
            if (r != TOKEN_OK || plus || n < 0) return fault(line, "variable count \"" + text + "\" is not a count");
            if (n != num_vars)
                return fault(line, "solution has " + text + " variables, the instance " + std::to_string(num_vars));
            count = n;
            values.assign((size_t)num_vars + 1, 0);
            continue;
        }
        long long length = read_word(in, text);
        if (i == count) return fault(line, "more than " + std::to_string(count) + " values");
        if (length != 1 || (text != "0" && text != "1"))
            return fault(line, "value \"" + text + "\" of variable " + std::to_string(i + 1) + " is not 0 or 1");
        values[(size_t)++i] = text[0] == '1';
    }
    if (in.failed) {
        message = located_message(path, 0, "cannot read: " + in.reader->error_text);
        return false;
    }
    if (in.at_nul_byte()) return fault(in.line, "");
    if (count < 0) return fault(in.line, "empty solution, expected the variable count");
    if (i < count)
        return fault(in.line, "solution ends after " + std::to_string(i) + " of " + std::to_string(count) + " values");
    return true;
}

// Reads the v lines of a solver's output into values[1..N]: either one string of N characters
// 0 and 1 (the form of the MaxSAT Evaluations since 2020), or literals giving each variable once,
// over one or more v lines: numbers "v 1 -2 3 ... 0" (the older MaxSAT form, the 0 optional) or
// named "v x1 -x2 x3" (the pseudo-Boolean competitions' form). Lines that are not v lines (c, o, s and others)
// are skipped. A first token of N zeros and ones is the string form: read as a literal it would
// name a variable beyond N, or (N = 1) give the same value.
bool read_v_lines(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                  std::string &message) {
    values.assign((size_t)num_vars + 1, 0);
    std::vector<char> given((size_t)num_vars + 1, 0);
    bool any_v = false, string_form = false, ended = false;
    long long last_line = 1;
    std::string text;
    const size_t keep = (size_t)num_vars + 64;
    auto fault = [&](long long at, const std::string &what) {
        message = fault_text(in, path, at, what);
        return false;
    };
    for (;;) {
        int ch = in.peek();
        if (ch < 0) break;
        if (ch != 'v') {
            in.skip_line();
            continue;
        }
        ++in.p;
        ch = in.peek();
        if (ch >= 0 && ch != '\n' && !Byte_source::blank(ch)) {
            in.skip_line();
            continue;
        }
        long long line = last_line = in.line;
        if (string_form) return fault(line, "a second v line after the string of values");
        for (;;) {
            long long length = read_word(in, text, LINE_TOKEN_ENDS, keep);
            if (length == 0) break;
            if ((size_t)length > keep) return fault(line, "v line token of " + std::to_string(length) + " bytes");
            // Zeros and ones that cannot be a literal (a leading 0, or beyond N): a string of values
            // of the wrong length.
            bool bits = length >= 2 && text.find_first_not_of("01") == std::string::npos;
            if (!any_v && bits && (long long)length != num_vars &&
                (text[0] == '0' || length > 10 || std::stoll(text) > num_vars))
                return fault(line, "the v line has " + std::to_string(length) + " values for " +
                                       std::to_string(num_vars) + " variables");
            if (!any_v && (long long)length == num_vars && text.find_first_not_of("01") == std::string::npos) {
                string_form = true;
                for (int v = 1; v <= num_vars; ++v) values[(size_t)v] = text[(size_t)v - 1] == '1';
                in.skip_blanks();
                if (in.peek() >= 0 && in.peek() != '\n')
                    return fault(line, "v line goes on after the string of values");
                break;
            }
            any_v = true;
            const std::string word = text;
            // A named literal is a number after its x: "-x2" is -2.
            std::string number = word;
            size_t x = number[0] == '-' ? 1 : 0;
            bool named = number.size() > x + 1 && number[x] == 'x' && number[x + 1] >= '1' && number[x + 1] <= '9';
            if (named) number.erase(x, 1);
            Text_block_reader token(number);
            Byte_source tokens;
            long long l = 0;
            if (!tokens.open(&token, number.size() + 1) || read_integer(tokens, l, text) != TOKEN_OK)
                return fault(line, "literal \"" + word.substr(0, 24) + "\" on a v line is not an integer");
            // The literal as written ("012", "-x4"), its first bytes if it is long.
            const std::string written = word.size() <= TOKEN_TEXT_KEPT
                                            ? word
                                            : word.substr(0, TOKEN_TEXT_KEPT) + "... (" + std::to_string(word.size()) +
                                                  " characters)";
            if (ended) return fault(line, "literal " + written + " after the terminating 0");
            if (l == 0) {
                ended = true;
                continue;
            }
            if (l > num_vars || l < -(long long)num_vars)
                return fault(line, "literal " + written + " outside 1.." + std::to_string(num_vars));
            size_t v = (size_t)(l < 0 ? -l : l);
            if (given[v]) return fault(line, "variable " + std::to_string(v) + " given twice");
            given[v] = 1;
            values[v] = l > 0;
        }
        any_v = true;
        in.skip_line();
    }
    if (in.failed) {
        message = located_message(path, 0, "cannot read: " + in.reader->error_text);
        return false;
    }
    if (in.at_nul_byte()) return fault(in.line, "");
    if (!any_v) return fault(in.line, "no v line and no solution");
    if (!string_form)
        for (int v = 1; v <= num_vars; ++v)
            if (!given[(size_t)v]) return fault(last_line, "v lines give no value for variable " + std::to_string(v));
    return true;
}

// A solution file: "N v1 ... vN" (solution.res) when it starts with a number, else a solver's
// output holding v lines.
bool read_assignment(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                     std::string &message) {
    for (;;) {
        in.skip_blanks();
        int ch = in.peek();
        if (ch == '\n') {
            ++in.p, ++in.line;
            continue;
        }
        if (ch < 0 || (ch >= '0' && ch <= '9') || ch == '+' || ch == '-')
            return read_solution_res(in, path, num_vars, values, message);
        return read_v_lines(in, path, num_vars, values, message);
    }
}

bool read_solution(const char *path, int num_vars, std::vector<char> &values, std::string &message) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        message = std::string(path) + ": cannot open: " + strerror(errno);
        return false;
    }
    Fd_block_reader reader(fd);
    Byte_source in;
    if (!in.open(&reader)) {
        message = std::string(path) + ": out of memory";
        return false;
    }
    return read_assignment(in, path, num_vars, values, message);
}

Check_result check_assignment(const Kestrum &s, const std::vector<char> &value, int shown_max) {
    Check_result r;
    for (int c = 0; c < s.num_clauses; ++c) {
        int t = 0;
        for (int j = 0; j < s.clause_lit_count[c]; ++j) {
            const Lit_entry &l = s.clause_lit[c][j];
            t += value[(size_t)l.var_num()] == (char)l.sense();
        }
        int k = s.clause_true_lit_thres[c];
        if (t >= k) continue;
        long long w = s.org_clause_weight[c];
        if (w == s.top_clause_weight) {
            if (r.hard_violated++ < shown_max) {
                r.shown.push_back(c);
                r.shown_true.push_back(t);
            }
            continue;
        }
        // ceil(w / k) by hand, not by the engine's unit_cost: an independent recount shares no
        // arithmetic with the search it checks, so a fault there cannot vouch for itself.
        unsigned long long unit = (unsigned long long)(w / k + (w % k != 0));
        r.cost += (unsigned __int128)(unsigned)(k - t) * unit;
    }
    return r;
}
