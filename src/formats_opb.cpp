// OPB: "min:" terms become soft unit clauses, each constraint one hard threshold clause whose
// literals repeat by their coefficients. Statements end with ';' and may run over several lines.
#include <limits.h>

#include <string>
#include <utility>
#include <vector>

#include "formats.h"
#include "formats_grammar.h"

namespace {

const long long MAX_EXPANSION = 10000000;  // literals one OPB constraint may expand to
constexpr Token_ends OPB_TOKEN_ENDS(";<>=*");

class Opb_reader : Clause_reader {
public:
    using Clause_reader::Clause_reader;

    bool run(long long declared_vars) {
        if (!finish_reading(parse_opb())) return false;
        st.num_vars = max_var > declared_vars ? max_var : declared_vars;
        derive_top_weight();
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

    std::vector<Opb_term> temp_terms;                    // terms of the OPB statement being read
    std::vector<std::pair<int, long long>> temp_expand;  // normalised literal and its repeats

    static bool opb_operator_char(int ch) { return ch == '<' || ch == '>' || ch == '='; }

    // The next token; false with err set when it is malformed.
    bool opb_next(Opb_token &t) {
        int ch = next_token('*');
        if (ch < 0) {
            t.kind = OPB_END;
            t.line = in.line;
            return !in.failed;
        }
        line_start = false;
        t.line = in.line;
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

}  // namespace

bool read_opb_clauses(Byte_source &in, const char *name, Clause_sink &sink, Format_stats &stats, Read_error &err,
                      long long declared_vars) {
    Opb_reader reader(in, name, sink, stats, err);
    return reader.run(declared_vars);
}
