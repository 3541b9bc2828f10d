// The problem formats of the MaxSAT and pseudo-Boolean world read into threshold clauses:
//   WCNF, classic ("p wcnf VARS CLAUSES [TOP]") or 2022 ("h" marks a hard clause, no header):
//     a clause of weight at least TOP is hard, others soft; weight-0 clauses are dropped and an
//     empty soft clause's weight goes to the offset;
//   DIMACS CNF: every clause soft of weight 1;
//   OPB: "min:" terms become soft unit clauses, each constraint one hard threshold clause whose
//     literals repeat by their coefficients.
// The hard clauses' weight is one more than the sum of the soft weights (or the header's TOP when
// larger), known only at the end.
#include <limits.h>
#include <string.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "formats.h"
#include "read.h"

std::string int128_text(__int128 v) {
    unsigned __int128 m = v < 0 ? (unsigned __int128)0 - (unsigned __int128)v : (unsigned __int128)v;
    char digits[48];
    int n = 0;
    do digits[n++] = (char)('0' + (int)(m % 10)), m /= 10;
    while (m);
    std::string s = v < 0 ? "-" : "";
    while (n) s += digits[--n];
    return s;
}

namespace {

const long long MAX_COUNT = INT_MAX - 10;  // largest variable and clause count the solver holds
const long long MAX_EXPANSION = 10000000;  // literals one OPB constraint may expand to
constexpr Token_ends OPB_TOKEN_ENDS(";<>=*");

class Format_reader {
public:
    Format_reader(Byte_source &source, const char *file, Clause_sink &clause_sink, Format_stats &format_stats,
                  Read_error &error)
        : in(source), name(file), sink(clause_sink), st(format_stats), err(error) {}

    bool run(Input_format fmt) {
        bool ok = detect(fmt) && (st.format == Input_format::opb ? parse_opb() : parse_dimacs());
        // A failed read looks like the end of the input to the parsers: it outranks their verdict.
        if (in.failed) return fail(0, "cannot read: " + in.reader->error_text);
        if (!ok) return false;
        if (st.format == Input_format::opb || st.wcnf_without_header)
            st.num_vars = max_var > declared_vars ? max_var : declared_vars;
        st.top_weight = st.soft_sum + 1;
        if (st.input_top > st.top_weight) st.top_weight = st.input_top;
        return true;
    }

private:
    enum { OPB_END, OPB_INT, OPB_LIT, OPB_GE, OPB_LE, OPB_EQ, OPB_SEMI, OPB_STAR, OPB_MIN };
    struct Opb_token {
        int kind = OPB_END;
        long long value = 0;  // OPB_INT
        int lit = 0;          // OPB_LIT: variable, negative when negated
        long long line = 0;
    };
    struct Opb_term {
        __int128 coef;
        int lit;
    };

    Byte_source &in;
    const char *name;
    Clause_sink &sink;
    Format_stats &st;
    Read_error &err;
    std::string text;
    std::vector<int> temp_lit;                           // literals of the clause being read
    std::vector<Opb_term> temp_terms;                    // terms of the OPB statement being read
    std::vector<std::pair<int, long long>> temp_expand;  // normalised literal and its repeats
    long long max_var = 0;                               // largest variable met
    long long declared_vars = -1;                        // OPB "#variable=" count, -1 when absent
    bool line_start = true;                              // the next token is the first of its line

    bool fail(long long line, const std::string &message) {
        err.file = name;
        err.line = line;
        err.text = message;
        return false;
    }

    // True when the byte at in.p is a token of its own: followed by a blank, a line end or the end.
    bool single_byte_token() {
        if (in.end - in.p < 2) in.refill();
        const char *q = in.p + 1;
        return q == in.end ? in.at_eof : (Byte_source::blank((unsigned char)*q) || *q == '\n');
    }

    // ------------------------------------------------------------ format

    // The first line that is neither blank nor a comment tells the format. Comment lines before
    // it are consumed here; an OPB "* #variable= N" line declares the variable count.
    bool detect(Input_format fmt) {
        bool star_comments = false;
        for (;;) {
            in.skip_blanks();
            int ch = in.peek();
            if (ch < 0) {
                if (in.failed) return false;
                if (!star_comments && fmt != Input_format::opb)
                    return fail(in.line, "no header, clause or constraint in the file");
                st.format = Input_format::opb;
                return true;
            }
            if (ch == '\n') {
                ++in.p, ++in.line;
                continue;
            }
            if (ch == 'c' && fmt != Input_format::opb) {
                in.skip_line();
                continue;
            }
            if (ch == '*') {
                star_comments = true;
                if (!read_declared_vars()) return false;
                continue;
            }
            break;
        }
        if (fmt == Input_format::opb) {
            st.format = Input_format::opb;
            return true;
        }
        // Only the first LOOKAHEAD bytes of the line decide, so the verdict never depends on how
        // much the buffer happens to hold.
        if ((size_t)(in.end - in.p) < Byte_source::LOOKAHEAD) in.refill();
        const char *q = in.p,
                   *limit = in.end - in.p > (long)Byte_source::LOOKAHEAD ? in.p + Byte_source::LOOKAHEAD : in.end;
        auto token_end = [&](const char *r) {
            return r >= limit || Byte_source::blank((unsigned char)*r) || *r == '\n';
        };
        Input_format found = Input_format::wcnf;
        if (q[0] == 'p' && token_end(q + 1)) {
            // The header parser checks the word; CNF only changes how clause lines read.
            const char *w = q + 1;
            while (w < limit && Byte_source::blank((unsigned char)*w)) ++w;
            if (limit - w >= 3 && strncmp(w, "cnf", 3) == 0 && token_end(w + 3)) found = Input_format::cnf;
        } else if (q[0] == 'h' && token_end(q + 1)) {
            st.wcnf_without_header = true;
        } else {
            st.wcnf_without_header = true;
            for (; q < limit && *q != '\n'; ++q)
                if (*q == 'x' || *q == ';' || *q == ':' || *q == '<' || *q == '>' || *q == '=')
                    found = Input_format::opb;
        }
        if (found == Input_format::opb) st.wcnf_without_header = false;
        if (fmt == Input_format::cnf && found != Input_format::cnf)
            return fail(in.line, "not a CNF file: no p cnf header before the clauses");
        if (fmt == Input_format::wcnf && found == Input_format::cnf)
            return fail(in.line, "not a WCNF file: its header is p cnf");
        if (fmt == Input_format::wcnf && found == Input_format::opb)
            found = Input_format::wcnf, st.wcnf_without_header = true;
        st.format = found;
        return true;
    }

    // At a '*' comment line: its "#variable= N", if any, declares the variable count.
    bool read_declared_vars() {
        static const char pattern[] = "#variable=";
        size_t matched = 0;
        for (;;) {
            int ch = in.peek();
            if (ch < 0 || ch == '\n') {
                in.skip_line();
                return true;
            }
            ++in.p;
            if (ch == pattern[matched]) {
                if (++matched == sizeof pattern - 1) break;
            } else {
                matched = ch == '#' ? 1 : 0;
            }
        }
        long long line = in.line, n = -1;
        int r = read_integer(in, n, text);
        if (r == TOKEN_NONE || r == TOKEN_NOT_INTEGER || (r == TOKEN_OK && n < 0))
            return fail(line, "\"#variable=\" is not followed by a count");
        if (r == TOKEN_TOO_LARGE || n > MAX_COUNT)
            return fail(line, "#variable= " + (r == TOKEN_OK ? std::to_string(n) : text) +
                                  " beyond the solver's limit of " + std::to_string(MAX_COUNT) + " variables");
        declared_vars = n;
        in.skip_line();
        return true;
    }

    // ------------------------------------------------------------ clauses to the sink

    // Counts a clause about to be given to the sink; false when the solver could not hold it.
    bool count_clause(bool hard, long long weight, long long line) {
        if (st.num_clauses == MAX_COUNT)
            return fail(line, "more than " + std::to_string(MAX_COUNT) + " clauses, beyond the solver's limit");
        if (!hard) {
            if (weight > LLONG_MAX - 1 - st.soft_sum) return fail(line, "soft weights sum beyond the 64-bit range");
            st.soft_sum += weight;
            ++st.soft_count;
        } else {
            ++st.hard_count;
        }
        ++st.num_clauses;
        return true;
    }

    // One clause over temp_lit.
    bool emit(bool hard, long long weight, int threshold, long long line) {
        if (!count_clause(hard, weight, line)) return false;
        if (!sink.clause(hard, weight, threshold, temp_lit.data(), temp_lit.size(), text)) return fail(line, text);
        return true;
    }

    bool stop_at_empty_hard(long long line, const std::string &what) {
        st.hard_empty = true;
        st.hard_empty_line = line;
        st.hard_empty_text = what;
        return true;
    }

    // ------------------------------------------------------------ WCNF and CNF

    // Moves to the next token, past blanks, line ends and comment lines; its first byte, or -1
    // at the end of the input. line_start tells whether the token begins its line.
    int dimacs_next() {
        for (;;) {
            in.skip_blanks();
            int ch = in.peek();
            if (ch < 0) return -1;
            if (ch == '\n') {
                ++in.p, ++in.line;
                line_start = true;
                continue;
            }
            if (line_start && ch == 'c') {
                in.skip_line();
                continue;
            }
            return ch;
        }
    }

    bool parse_header(bool &has_top, long long &declared_clauses) {
        long long line = in.line;
        ++in.p;  // the p
        std::string word;
        read_word(in, word);
        if (word != "wcnf" && word != "cnf")
            return fail(line, "unknown header \"p " + word + "\", expected p wcnf or p cnf");
        const char *field_name[3] = {"variable count", "clause count", "top weight"};
        long long value[3] = {0, 0, 0};
        int fields = 0;
        for (;;) {
            in.skip_blanks();
            int ch = in.peek();
            if (ch < 0 || ch == '\n') break;
            if (fields == (word == "cnf" ? 2 : 3))
                return fail(line, "header has more fields than p " + word + " takes");
            int r = read_integer(in, value[fields], text);
            if (r == TOKEN_NOT_INTEGER)
                return fail(line, std::string(field_name[fields]) + " \"" + text + "\" is not an integer");
            if (r == TOKEN_TOO_LARGE)
                return fail(line, std::string(field_name[fields]) + " " + text + " outside the 64-bit range");
            if (value[fields] < 0)
                return fail(line, std::string("negative ") + field_name[fields] + " " + std::to_string(value[fields]));
            ++fields;
        }
        if (fields < 2) return fail(line, "header p " + word + " lacks the variable and clause counts");
        if (value[0] > MAX_COUNT)
            return fail(line, "variable count " + std::to_string(value[0]) + " beyond the solver's limit of " +
                                  std::to_string(MAX_COUNT));
        if (fields == 3 && value[2] < 1) return fail(line, "top weight " + std::to_string(value[2]) + " below 1");
        st.num_vars = value[0];
        declared_clauses = value[1];
        has_top = fields == 3;
        st.input_top = has_top ? value[2] : 0;
        st.format = word == "cnf" ? Input_format::cnf : Input_format::wcnf;
        return true;
    }

    // Clauses are token sequences ended by 0: they may share a line or run over several. A
    // classic file starts with its header: detection saw it first.
    bool parse_dimacs() {
        const bool classic = !st.wcnf_without_header;
        bool header_seen = false, has_top = false;
        long long declared_clauses = 0, clauses_read = 0;
        line_start = true;
        for (;;) {
            int ch = dimacs_next();
            if (ch < 0) break;
            long long line = in.line;
            if (line_start && ch == 'p') {
                if (!classic) return fail(line, "header line in a file whose clauses have no header");
                if (header_seen || clauses_read) return fail(line, "a second header line");
                if (!parse_header(has_top, declared_clauses)) return false;
                header_seen = true;
                continue;
            }
            // SATLIB's CNF files end with a line "%" and a stray "0".
            if (line_start && ch == '%' && st.format == Input_format::cnf) break;
            line_start = false;
            if (classic && clauses_read == declared_clauses)
                return fail(line, "more clauses than the header declares (" + std::to_string(declared_clauses) + ")");
            ++clauses_read;

            bool hard = false;
            long long weight = 1;
            if (!classic && ch == 'h' && single_byte_token()) {
                hard = true;
                ++in.p;
            } else if (st.format != Input_format::cnf) {
                int r = read_integer(in, weight, text);
                if (r == TOKEN_NOT_INTEGER) return fail(line, "weight \"" + text + "\" is not an integer");
                if (r == TOKEN_TOO_LARGE) return fail(line, "weight " + text + " outside the 64-bit range");
                if (weight < 0) return fail(line, "negative weight " + std::to_string(weight));
                hard = has_top && weight >= st.input_top;
            }
            const long long var_limit = classic ? st.num_vars : MAX_COUNT;
            temp_lit.clear();
            for (;;) {
                ch = dimacs_next();
                if (ch < 0) return in.failed ? false : fail(line, "clause has no terminating 0");
                line_start = false;
                long long v = 0;
                int r = read_integer(in, v, text);
                if (r == TOKEN_OK && v == 0) break;
                if (r == TOKEN_NOT_INTEGER) return fail(in.line, "literal \"" + text + "\" is not an integer");
                if (r == TOKEN_TOO_LARGE || v > var_limit || v < -var_limit)
                    return fail(in.line, "literal " + (r == TOKEN_TOO_LARGE ? text : std::to_string(v)) +
                                             " outside 1.." + std::to_string(var_limit));
                long long a = v < 0 ? -v : v;
                if (a > max_var) max_var = a;
                temp_lit.push_back((int)v);
            }
            if (!hard && weight == 0) {
                ++st.dropped_zero;
                continue;
            }
            if (temp_lit.empty()) {
                if (hard) return stop_at_empty_hard(line, "empty hard clause: no assignment satisfies it");
                ++st.dropped_empty;
                st.offset += weight;
                continue;
            }
            if (!emit(hard, weight, 1, line)) return false;
        }
        if (classic && clauses_read < declared_clauses)
            return fail(in.line, "file ends after " + std::to_string(clauses_read) + " clauses, the header declares " +
                                     std::to_string(declared_clauses));
        return true;
    }

    // ------------------------------------------------------------ OPB

    static bool opb_operator_char(int ch) { return ch == '<' || ch == '>' || ch == '='; }

    // The next token; false with err set when it is malformed.
    bool opb_next(Opb_token &t) {
        for (;;) {
            in.skip_blanks();
            int ch = in.peek();
            if (ch < 0) {
                t.kind = OPB_END;
                t.line = in.line;
                return !in.failed;
            }
            if (ch == '\n') {
                ++in.p, ++in.line;
                line_start = true;
                continue;
            }
            if (line_start && ch == '*') {
                in.skip_line();
                continue;
            }
            break;
        }
        line_start = false;
        t.line = in.line;
        int ch = in.peek();
        if (ch == ';' || ch == '*') {
            t.kind = ch == ';' ? OPB_SEMI : OPB_STAR;
            ++in.p;
            return true;
        }
        if (opb_operator_char(ch)) {
            std::string op;
            while ((ch = in.peek()) >= 0 && opb_operator_char(ch)) {
                if (op.size() < 24) op.push_back((char)ch);
                ++in.p;
            }
            t.kind = op == ">=" ? OPB_GE : op == "<=" ? OPB_LE : op == "=" ? OPB_EQ : OPB_END;
            if (t.kind == OPB_END) return fail(t.line, "operator \"" + op + "\" is not one of >=, <=, =");
            return true;
        }
        if (ch == 'x' || ch == '~') {
            bool negated = ch == '~';
            std::string prefix = negated ? "~" : "";
            ++in.p;
            if (negated) {
                if (in.peek() != 'x') {
                    read_word(in, text, OPB_TOKEN_ENDS);
                    return fail(t.line, "\"~" + text + "\" is not a variable (x followed by its number)");
                }
                ++in.p;
            }
            prefix += "x";
            long long var = 0;
            int d = in.peek();
            int r = d >= '0' && d <= '9' ? read_integer(in, var, text, OPB_TOKEN_ENDS) : TOKEN_NOT_INTEGER;
            if (r == TOKEN_NOT_INTEGER) {
                if (d < '0' || d > '9') read_word(in, text, OPB_TOKEN_ENDS);
                return fail(t.line, "\"" + prefix + text + "\" is not a variable (x followed by its number)");
            }
            if (r == TOKEN_TOO_LARGE || var < 1 || var > MAX_COUNT)
                return fail(t.line, "variable " + prefix + (r == TOKEN_OK ? std::to_string(var) : text) +
                                        " outside 1.." + std::to_string(MAX_COUNT));
            if (var > max_var) max_var = var;
            t.kind = OPB_LIT;
            t.lit = negated ? -(int)var : (int)var;
            return true;
        }
        if ((ch >= '0' && ch <= '9') || ch == '+' || ch == '-') {
            int r = read_integer(in, t.value, text, OPB_TOKEN_ENDS);
            if (r == TOKEN_TOO_LARGE) return fail(t.line, "integer " + text + " outside the 64-bit range");
            if (r == TOKEN_NOT_INTEGER)
                return fail(t.line, "\"" + text + "\" is not a coefficient, a variable or an operator");
            t.kind = OPB_INT;
            return true;
        }
        read_word(in, text, OPB_TOKEN_ENDS);
        if (text == "min:") {
            t.kind = OPB_MIN;
            return true;
        }
        if (text == "max:")
            return fail(t.line, "max: objectives are not supported; negate the coefficients and use min:");
        return fail(t.line, "\"" + text + "\" is not a coefficient, a variable or an operator");
    }

    // A token as the message names it.
    static std::string shown(const Opb_token &t) {
        switch (t.kind) {
        case OPB_INT: return std::to_string(t.value);
        case OPB_LIT: return (t.lit < 0 ? "~x" : "x") + std::to_string(t.lit < 0 ? -(long long)t.lit : t.lit);
        case OPB_GE: return ">=";
        case OPB_LE: return "<=";
        case OPB_EQ: return "=";
        case OPB_SEMI: return ";";
        case OPB_STAR: return "*";
        case OPB_MIN: return "min:";
        }
        return "";
    }
    static std::string unexpected(const Opb_token &t, const std::string &where) {
        if (t.kind == OPB_END) return "file ends " + where;
        return "\"" + shown(t) + "\" " + where;
    }

    // Reads terms ("2 x1", "+2*x1", "x1", "-3 ~x2") into temp_terms up to the first token that is
    // no term, left in t. In the objective a number without a variable is a constant.
    bool opb_terms(Opb_token &t, bool objective) {
        temp_terms.clear();
        for (;;) {
            __int128 coef = 1;
            if (t.kind == OPB_INT) {
                coef = t.value;
                if (!opb_next(t)) return false;
                bool starred = t.kind == OPB_STAR;
                if (starred && !opb_next(t)) return false;
                if (t.kind != OPB_LIT) {
                    if (objective && !starred) {
                        st.offset += coef;
                        continue;
                    }
                    return fail(t.line, "coefficient " + int128_text(coef) + " is not followed by a variable");
                }
            } else if (t.kind != OPB_LIT) {
                return true;
            }
            Opb_token factor = t;
            if (!opb_next(t)) return false;
            if (t.kind == OPB_LIT || t.kind == OPB_STAR) {
                if (t.kind == OPB_STAR && !opb_next(t)) return false;
                return fail(t.line,
                            "product " + shown(factor) + " " + shown(t) + ": non-linear terms are not supported");
            }
            temp_terms.push_back({coef, factor.lit});
        }
    }

    bool opb_objective(long long line) {
        for (const Opb_term &term : temp_terms) {
            if (term.coef == 0) continue;
            // c*l costs c when l holds: the soft clause (not l) of weight c. A negative c*l equals
            // c + |c|*(not l): the soft clause (l) of weight |c| and the constant c.
            bool positive = term.coef > 0;
            __int128 w = positive ? term.coef : -term.coef;
            if (w > LLONG_MAX) return fail(line, "soft weights sum beyond the 64-bit range");
            if (!positive) st.offset += term.coef;
            temp_lit.assign(1, positive ? -term.lit : term.lit);
            if (!emit(false, (long long)w, 1, line)) return false;
        }
        return true;
    }

    // sign * (sum of temp_terms) >= sign * bound as one hard threshold clause.
    bool opb_constraint(int sign, __int128 bound, long long line) {
        __int128 b = sign * bound, sum = 0;
        temp_expand.clear();
        for (const Opb_term &term : temp_terms) {
            __int128 a = sign * term.coef;
            int l = term.lit;
            if (a == 0) continue;
            // a*l with a < 0 is a + |a|*(not l): the literal turns, the bound grows by |a|.
            if (a < 0) a = -a, l = -l, b += a;
            sum += a;
            temp_expand.push_back({l, (long long)(a < LLONG_MAX ? a : LLONG_MAX)});
        }
        if (b <= 0) {
            ++st.dropped_trivial;
            return true;
        }
        long long threshold;
        __int128 literals = 0;
        if (b > sum) {
            // Never satisfied; kept as it is, so the instance shows no feasible assignment. A
            // bound the solver cannot hold becomes sum + 1, which is just as impossible.
            if (temp_expand.empty())
                return stop_at_empty_hard(line, "constraint without literals and bound " + int128_text(b) +
                                                    " can never hold: the instance has no feasible assignment");
            literals = sum;
            threshold = b <= INT_MAX ? (long long)b : (long long)(sum + 1);
        } else {
            // A coefficient above the bound counts as the bound: the same assignments satisfy it.
            for (auto &e : temp_expand)
                if (e.second > b) e.second = (long long)b;
            for (auto &e : temp_expand) literals += e.second;
            threshold = (long long)b;
        }
        if (literals > MAX_EXPANSION)
            return fail(line, "constraint expands to " + int128_text(literals) + " literals, more than the limit of " +
                                  std::to_string(MAX_EXPANSION));
        temp_lit.clear();
        for (auto &e : temp_expand) temp_lit.insert(temp_lit.end(), (size_t)e.second, e.first);
        return emit(true, 0, (int)threshold, line);
    }

    // Statements end with ';' and may run over several lines.
    bool parse_opb() {
        bool objective_seen = false;
        line_start = true;
        Opb_token t;
        if (!opb_next(t)) return false;
        for (;;) {
            if (t.kind == OPB_END) return true;
            long long line = t.line;
            bool objective = t.kind == OPB_MIN;
            if (objective) {
                if (objective_seen) return fail(line, "a second objective");
                objective_seen = true;
                if (!opb_next(t)) return false;
            }
            if (!opb_terms(t, objective)) return false;
            if (objective) {
                if (t.kind != OPB_SEMI) return fail(t.line, unexpected(t, "in the objective, expected a term or ;"));
                if (!opb_objective(line)) return false;
            } else {
                if (t.kind != OPB_GE && t.kind != OPB_LE && t.kind != OPB_EQ)
                    return fail(t.line, unexpected(t, "in a constraint, expected a term or >=, <=, ="));
                int rel = t.kind;
                if (!opb_next(t)) return false;
                if (t.kind != OPB_INT)
                    return fail(t.line, unexpected(t, "after " +
                                                          std::string(rel == OPB_GE   ? ">="
                                                                      : rel == OPB_LE ? "<="
                                                                                      : "=") +
                                                          ", expected the bound"));
                __int128 bound = t.value;
                if (!opb_next(t)) return false;
                if (t.kind != OPB_SEMI) return fail(t.line, unexpected(t, "after the bound, expected ;"));
                // a <= b is -a >= -b; a = b is both a >= b and a <= b.
                if (rel != OPB_LE && !opb_constraint(1, bound, line)) return false;
                if (st.hard_empty) return true;
                if (rel != OPB_GE && !opb_constraint(-1, bound, line)) return false;
                if (st.hard_empty) return true;
            }
            if (!opb_next(t)) return false;
        }
    }
};

// The clauses go straight into the instance.
struct Builder_sink : Clause_sink {
    Instance_builder builder;
    explicit Builder_sink(Kestrum &s) : builder(s) {}
    bool clause(bool hard, long long w, int k, const int *lits, size_t n, std::string &text) override {
        return builder.clause(hard, w, k, lits, n, text);
    }
};

}  // namespace

bool read_clauses(Byte_source &in, const char *name, Input_format fmt, Clause_sink &sink, Format_stats &stats,
                  Read_error &err) {
    Format_reader reader(in, name, sink, stats, err);
    return reader.run(fmt);
}

const char *input_format_name(Input_format f) {
    switch (f) {
    case Input_format::automatic: return "auto";
    case Input_format::wcnf: return "WCNF";
    case Input_format::cnf: return "CNF";
    case Input_format::opb: return "OPB";
    case Input_format::native: return "native";
    }
    return "?";
}

bool parse_input_format(const char *text, Input_format &f) {
    const struct {
        const char *name;
        Input_format format;
    } names[] = {{"auto", Input_format::automatic},
                 {"wcnf", Input_format::wcnf},
                 {"cnf", Input_format::cnf},
                 {"opb", Input_format::opb},
                 {"native", Input_format::native}};
    for (const auto &n : names)
        if (strcmp(text, n.name) == 0) {
            f = n.format;
            return true;
        }
    return false;
}

bool read_problem(Kestrum &s, const char *path, Input_format fmt, Problem_info &info, Read_error &err) {
    info = Problem_info();
    const char *name = strcmp(path, "-") == 0 ? "stdin" : path;
    std::unique_ptr<Block_reader> reader = open_input(path, err);
    if (!reader) {
        struct stat st;
        if (strcmp(path, "-") != 0 && stat(path, &st) != 0) err.text = "cannot open: " + err.text;
        err.file = name;
        return false;
    }
    Byte_source in;
    if (!in.open(reader.get(), s.read_block_size)) {
        err = Read_error{name, 0, "out of memory"};
        return false;
    }
    if (fmt == Input_format::native) {
        if (!read_native(s, in, name, -1, err)) return false;
        info.format = Input_format::native;
        info.original_vars = s.num_vars;
        for (int c = 0; c < s.num_clauses; ++c) {
            if (s.clause_hard[c])
                ++info.hard_count;
            else
                ++info.soft_count, info.soft_over_threshold += s.org_clause_weight[c] > s.clause_true_lit_thres[c];
            if (s.clause_true_lit_thres[c] > info.max_threshold) info.max_threshold = s.clause_true_lit_thres[c];
        }
        return true;
    }
    Builder_sink sink(s);
    Format_stats stats;
    bool ok = read_clauses(in, name, fmt, sink, stats, err);
    if (!ok) {
        s.free_memory();
        return false;
    }
    info.format = stats.format;
    info.original_vars = (int)stats.num_vars;
    info.offset = stats.offset;
    if (stats.hard_empty) {
        s.free_memory();
        info.hard_empty = true;
        return true;
    }
    std::string text;
    if (!sink.builder.finish((int)stats.num_vars, stats.top_weight, text)) {
        err = Read_error{name, 0, text};
        return false;
    }
    info.hard_count = stats.hard_count;
    info.soft_count = stats.soft_count;
    info.max_threshold = sink.builder.max_threshold;
    info.soft_over_threshold = sink.builder.soft_over_threshold;
    return true;
}
