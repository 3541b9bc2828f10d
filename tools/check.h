// The solution-file reader of kestrum-check, apart so that its fuzz harness runs the same code.
#ifndef KESTRUM_CHECK_H
#define KESTRUM_CHECK_H

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "read.h"

// Reads "N v1 ... vN" into values[1..N]; blanks and line ends both separate values.
inline bool read_solution_res(Byte_source &in, const char *path, int num_vars, std::vector<char> &values,
                              std::string &message) {
    // Stays -1 until the first token is accepted, so a count of 0 is still told apart from an
    // empty file.
    long long count = -1;  // the leading N once read
    long long i = 0;       // values read
    std::string text;
    // Returns false so that a caller can set the message and leave in one statement.
    auto fault = [&](long long at, const std::string &what) {
        message = std::string(path) + ":" + std::to_string(at) + ": " + what;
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
        // Taken before the token is read, so a fault names the line where the token starts.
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
            // Slot 0 stays unused: "3 1 0 1" gives four entries, 0 1 0 1, with variable 1 at index
            // 1.
            values.assign((size_t)num_vars + 1, 0);
            continue;
        }
        long long length = read_word(in, text);
        // Tested before the token's form, so anything after the last value counts as surplus. It
        // also keeps the index below within values.
        if (i == count) return fault(line, "more than " + std::to_string(count) + " values");
        if (length != 1 || (text != "0" && text != "1"))
            return fault(line, "value \"" + text + "\" of variable " + std::to_string(i + 1) + " is not 0 or 1");
        values[(size_t)++i] = text[0] == '1';
    }
    // A failed read ends the loop too, so it must be ruled out before the input is judged empty or
    // short.
    if (in.failed) {
        message = std::string(path) + ": cannot read: " + in.reader->error_text;
        return false;
    }
    if (count < 0) return fault(in.line, "empty solution, expected the variable count");
    // For "3 1 0" this reports 2 of 3 values.
    if (i < count)
        return fault(in.line, "solution ends after " + std::to_string(i) + " of " + std::to_string(count) + " values");
    return true;
}

// When this returns false, message holds the reason and values may be only partly filled.
inline bool read_solution(const char *path, int num_vars, std::vector<char> &values, std::string &message) {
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
    return read_solution_res(in, path, num_vars, values, message);
}

#endif
