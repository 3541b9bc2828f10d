// The checker as library code: the readers of a solution (solution.res or a solver's v lines)
// and the recount of an assignment against an instance, independent of any search state.
#ifndef KESTRUM_CHECK_H
#define KESTRUM_CHECK_H

#include <string>
#include <vector>

#include "basis_pms.h"

struct Byte_source;

// Reads "N v1 ... vN" into values[1..N]; blanks and line ends both separate values. False with
// message "PATH:LINE: rule" on the first fault.
bool read_solution_res(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                       std::string &message);

// Reads the v lines of a solver's output into values[1..N]: either one string of N characters 0
// and 1 (the form of the MaxSAT Evaluations since 2020), or literals "v 1 -2 3 ... 0" giving each
// variable once, over one or more v lines. Lines that are not v lines are skipped.
bool read_v_lines(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                  std::string &message);

// A solution: solution.res when it starts with a number, else a solver's output with v lines.
bool read_assignment(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                     std::string &message);

// read_assignment on the file at path.
bool read_solution(const char *path, int num_vars, std::vector<char> &values, std::string &message);

// What an assignment does to an instance, counted from the clause lists alone.
struct Check_result {
    long long hard_violated = 0;   // hard clauses with fewer true literals than their threshold
    unsigned __int128 cost = 0;    // the instance's cost: (k - t) times the unit weight, summed
                                   // over the soft clauses short of their threshold k
    std::vector<int> shown;        // the first violated hard clauses, at most the number asked
    std::vector<int> shown_true;   // true literals of each clause in shown
};

// value[1..num_vars] 0 or 1. Each term is below 2^31 * 2^63 and there are fewer than 2^31
// clauses, so the cost fits 128 bits.
Check_result check_assignment(const Kestrum &s, const std::vector<char> &value, int shown_max);

#endif
