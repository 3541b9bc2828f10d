// Support for the search-engine tests: instances from text, positions in the unseeded draw sequence and
// counts of the draws an operation makes.
#ifndef KESTRUM_ENGINE_SUPPORT_H
#define KESTRUM_ENGINE_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pms.h"
#include "temp_file.h"

namespace engine_test {

using ::load_text;

// init from a full starting vector (entry 0 unused); no draws unless an entry is 2.
inline void init_with(Kestrum &s, std::vector<int> values) {
    s.settings();
    values.insert(values.begin(), 0);
    s.init(values);
}

inline int rem(int r) { return r % MY_RAND_MAX_INT; }

// The programs never seed, so kestrum_srand(1) returns s to the start of the unseeded sequence.
inline void rand_seek(Kestrum &s, long pos) {
    s.kestrum_srand(1);
    for (long i = 0; i < pos; ++i) s.kestrum_rand();
}

// A position of the unseeded sequence with the values that follow it: w[k] is drawn at pos + k.
struct rand_window {
    long pos;
    std::vector<int> w;
};

// The first position from which the next `window` values satisfy pred (given them as w[0..]); pos
// -1 when there is none before limit. Values are drawn in blocks, so a deep search stays cheap.
template <class P> rand_window rand_position(P pred, int window, long limit = 1L << 26) {
    const size_t block = 1 << 16;
    Kestrum_rand g;  // the unseeded sequence, which every solver's draws follow
    g.seed(1);
    std::vector<int> buf;
    long base = 0;  // position of buf[0]
    for (long pos = 0; pos < limit; ++pos) {
        size_t i = (size_t)(pos - base);
        if (i + (size_t)window > buf.size()) {
            buf.erase(buf.begin(), buf.begin() + (long)i);
            base = pos, i = 0;
            while (buf.size() < block + (size_t)window) buf.push_back(g.next());
        }
        if (pred(buf.data() + i))
            return rand_window{pos, std::vector<int>(buf.begin() + (long)i, buf.begin() + (long)i + window)};
    }
    return rand_window{-1, {}};
}

// Number of draws op makes from s's generator when started at `at`: the value drawn right after op is
// looked up among the window's values. -1 when op draws the whole window or more.
template <class F> int draws_from(Kestrum &s, const rand_window &at, F op) {
    rand_seek(s, at.pos);
    op();
    int next = s.kestrum_rand();
    for (size_t j = 0; j < at.w.size(); ++j)
        if (at.w[j] == next) return (int)j;
    return -1;
}

// The weight warnings of init taken out of captured output; returns how many there were.
inline int strip_weight_warnings(std::string &out) {
    const std::string warning = "something si wrong \n";
    int n = 0;
    for (size_t p; (p = out.find(warning)) != std::string::npos; ++n) out.erase(p, warning.size());
    return n;
}

inline std::vector<int> goodvar_contents(const Kestrum &s) {
    return std::vector<int>(s.goodvar_stack, s.goodvar_stack + s.goodvar_stack_fill_pointer);
}

inline std::vector<int> hardunsat_contents(const Kestrum &s) {
    return std::vector<int>(s.hardunsat_stack, s.hardunsat_stack + s.hardunsat_stack_fill_pointer);
}

inline std::vector<int> softunsat_contents(const Kestrum &s) {
    return std::vector<int>(s.softunsat_stack, s.softunsat_stack + s.softunsat_stack_fill_pointer);
}

// Clauses [from, to) of a per-clause field of the search's records, as values of type V.
template <class V, class T> std::vector<V> clause_values(const Record_field<T, Search_clause> &field, int from, int to) {
    std::vector<V> values;
    for (int c = from; c < to; ++c) values.push_back((V)field[(size_t)c]);
    return values;
}

}  // namespace engine_test

#endif
