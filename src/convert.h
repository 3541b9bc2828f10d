// The converter as library code: conversion of WCNF, CNF and OPB files into the solver's threshold-clause format, by the format
// readers the solver itself uses.
//
// The input is read once. Clause lines go to a spool (memory while small, then an unlinked
// temporary file) in their final text, except that a hard clause carries the mark 'h' in place
// of its weight: the top weight that hard clauses must carry is one more than the sum of all soft
// weights, known only at the end. The output is the preamble and header followed by the spool,
// each mark replaced by the top weight; a soft line starts with a digit, so the marks are found
// by looking at line starts only.
#ifndef KESTRUM_CONVERT_H
#define KESTRUM_CONVERT_H

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats.h"
#include "read.h"
#include "report.h"

struct Convert_options {
    size_t spool_memory = (size_t)64 << 20;  // spool bytes kept in memory before it moves to a file
    std::string spool_dir = "/tmp";          // directory of that file, unlinked as soon as it exists
    size_t block = (size_t)1 << 20;          // size of reads and writes
};

inline const char *convert_format_name(const Format_stats &stats) {
    if (stats.format == Input_format::wcnf && stats.wcnf_without_header) return "WCNF (no header)";
    return input_format_name(stats.format);
}

// Writes either to a file descriptor, through a buffer, or, for tests, to a string.
struct Convert_writer {
    int fd = -1;
    std::string *text = nullptr;
    int write_errno = 0;
    std::vector<char> buf;  // bytes not yet written to fd
    size_t fill = 0;

    bool put(const char *s, size_t n) {
        if (text) {
            text->append(s, n);
            return true;
        }
        if (buf.empty()) buf.resize((size_t)1 << 20);
        if (fill + n > buf.size()) {
            if (!flush()) return false;
            if (n >= buf.size()) return raw_write(s, n);
        }
        memcpy(buf.data() + fill, s, n);
        fill += n;
        return true;
    }
    bool flush() {
        bool ok = text || raw_write(buf.data(), fill);
        fill = 0;
        return ok;
    }
    bool raw_write(const char *s, size_t n) { return write_all(fd, s, n, write_errno); }
};

// Clause text in final form but for the hard marks; see the file comment.
struct Convert_spool {
    std::vector<char> mem;  // the spool while it has not moved to a file
    int fd = -1;            // the spool file once it exists
    int io_errno = 0;
    size_t memory_limit = 0;
    std::string dir;

    ~Convert_spool() {
        if (fd >= 0) close(fd);
    }
    bool put(const char *s, size_t n);
    bool raw_write(const char *s, size_t n) { return write_all(fd, s, n, io_errno); }
};

class Converter : Clause_sink {
public:
    Format_stats stats;
    std::string error;  // "NAME:LINE: message" or "NAME: message" after a failure

    Converter(const std::string &input_name, const Convert_options &options)
        : name(input_name), opt(options) {
        spool.memory_limit = opt.spool_memory;
        spool.dir = opt.spool_dir;
        out_buf.resize(opt.block < 4096 ? 4096 : opt.block);
    }

    // Reads the whole input into the spool; false with error set on the first fault.
    bool read(Block_reader &reader);
    bool read_fd(int fd) {
        Fd_block_reader reader(fd, false);
        return read(reader);
    }
    bool read_text(const std::string &text) {
        Text_block_reader reader(text);
        return read(reader);
    }

    // The instance: preamble comments, header, clause lines. display_name goes into the preamble.
    bool write(Convert_writer &w, const std::string &display_name);

    std::string preamble(const std::string &display_name) const;

private:
    std::string name;
    Convert_options opt;
    Convert_spool spool;
    std::vector<char> out_buf;  // clause text not yet in the spool
    size_t out_fill = 0;
    std::string spool_error;

    bool io_fail(const std::string &what, int err) {
        error = name + ": " + what + ": " + strerror(err);
        return false;
    }

    // A clause line; a hard clause carries the mark 'h' in place of its weight.
    bool clause(bool hard, long long w, int k, const int *lits, size_t n, std::string &text) override;
    bool spool_failed(std::string &text) {
        text = "cannot write the spool file";
        spool_error = name + ": cannot write the spool file: " + strerror(spool.io_errno);
        return false;
    }

    bool flush_out() {
        if (out_fill && !spool.put(out_buf.data(), out_fill)) return io_fail("cannot write the spool file", spool.io_errno);
        out_fill = 0;
        return true;
    }
    // Room for n more bytes in out_buf.
    bool reserve(size_t n) { return out_fill + n <= out_buf.size() || flush_out(); }
    void put_int(long long v) { out_fill += (size_t)decimal_text(v, out_buf.data() + out_fill); }
    void put_char(char ch) { out_buf[out_fill++] = ch; }

    // Copies spool text to w, each hard mark at a line start replaced by the top weight.
    bool copy_marked(Convert_writer &w, const char *s, size_t n, const std::string &top, bool &at_line_start);
};

#endif
