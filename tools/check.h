// The solution-file reader of kestrum-check, apart so that its fuzz harness runs the same code.
#ifndef KESTRUM_CHECK_H
#define KESTRUM_CHECK_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Reads "N v1 ... vN" into values[1..N]; blanks and line ends both separate values.
inline bool read_solution(const char *path, int num_vars, std::vector<char> &values, std::string &message) {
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

#endif
