// The converter; see convert.h.
#include "convert.h"

// Parses the whole input with this object as the clause sink, so clause() fills the spool while
// stats collects the counts. Errors are ranked: a spool failure or damaged compressed input comes
// before whatever the reader reported.
bool Converter::read(Block_reader &reader) {
    Byte_source in;
    if (!in.open(&reader, opt.block)) {
        error = name + ": out of memory";
        return false;
    }
    Read_error err;
    bool ok = read_clauses(in, name.c_str(), Input_format::automatic, *this, stats, err);
    // Damage the bytes read could not show outranks what the reader made of them.
    std::string corrupt;
    // Checked only once the parse has gone wrong, and skipped when the spool or the input itself
    // failed, since those faults already explain the stop.
    if ((!ok || stats.hard_empty) && spool_error.empty() && !in.failed && compressed_rest_corrupt(reader, corrupt)) {
        error = located_message(name, 0, "cannot read: " + corrupt);
        return false;
    }
    if (!ok) {
        // The spool's own faults come back through the reader, but carry no line.
        error = spool_error.empty() ? located_message(name, err.line, err.text) : spool_error;
        return false;
    }
    if (stats.hard_empty) {
        error = located_message(name, stats.hard_empty_line, stats.hard_empty_text);
        return false;
    }
    // The last lines are still in out_buf; without this flush write() would miss the end of the
    // instance.
    return flush_out();
}

// Call only after read() has succeeded: the header's counts and the top weight are final only
// then.
bool Converter::write(Convert_writer &w, const std::string &display_name) {
    std::string top_text = std::to_string(stats.top_weight);
    std::string head = preamble(display_name);
    if (!w.put(head.data(), head.size())) return io_fail("cannot write the output", w.write_errno);
    // Carried from chunk to chunk, because a chunk may end in the middle of a line.
    bool at_line_start = true;
    if (spool.fd < 0) {
        if (!copy_marked(w, spool.mem.data(), spool.mem.size(), top_text, at_line_start)) return false;
    } else {
        // Spooling left the file offset at the end, so reading has to start over from the
        // beginning.
        if (lseek(spool.fd, 0, SEEK_SET) != 0) return io_fail("cannot read the spool file", errno);
        std::vector<char> chunk(opt.block);
        Fd_block_reader in(spool.fd, false);  // the spool closes its own descriptor
        for (;;) {
            long n = in.read_block(chunk.data(), chunk.size());
            if (n < 0) {
                error = name + ": cannot read the spool file: " + in.error_text;
                return false;
            }
            if (n == 0) break;
            if (!copy_marked(w, chunk.data(), (size_t)n, top_text, at_line_start)) return false;
        }
    }
    if (!w.flush()) return io_fail("cannot write the output", w.write_errno);
    return true;
}

std::string Converter::preamble(const std::string &display_name) const {
    std::string shown;
    // Control characters become '?', so a line break in the file name cannot end the comment line
    // early.
    for (char ch : display_name) shown += ((unsigned char)ch < 32 || ch == 127) ? '?' : ch;
    std::string s = "c converted by kestrum-convert from " + std::string(convert_format_name(stats)) +
                    " file " + shown + "\n";
    s += "c offset: " + int128_text(stats.offset) + " (original objective = solver cost + offset)\n";
    s += "c hard clauses: " + std::to_string(stats.hard_count) +
         ", soft clauses: " + std::to_string(stats.soft_count) + "\n";
    if (stats.dropped_zero) s += "c dropped soft clauses of weight 0: " + std::to_string(stats.dropped_zero) + "\n";
    if (stats.dropped_empty)
        s += "c dropped empty soft clauses, their weight is in the offset: " + std::to_string(stats.dropped_empty) + "\n";
    if (stats.dropped_trivial)
        s += "c dropped constraints that always hold: " + std::to_string(stats.dropped_trivial) + "\n";
    s += "p kestrum " + std::to_string(stats.num_vars) + " " + std::to_string(stats.num_clauses) + " " +
         std::to_string(stats.top_weight) + "\n";
    return s;
}

// put_char and put_int do no bounds check, so each group of writes reserves its room first. A
// flush may split a line, which is harmless as the spool is one byte stream.
bool Converter::clause(bool hard, long long w, int k, const int *lits, size_t n, std::string &text) {
    if (!reserve(48)) return spool_failed(text);
    if (hard) put_char('h');
    else put_int(w);
    put_char(' ');
    put_int(k);
    for (size_t i = 0; i < n; ++i) {
        // A space and an int take at most 12 bytes.
        if (!reserve(16)) return spool_failed(text);
        put_char(' ');
        put_int(lits[i]);
    }
    if (!reserve(4)) return spool_failed(text);
    put_char(' '), put_char('0'), put_char('\n');
    return true;
}

// Unchanged bytes gather in [span, s) and go out in one piece. With top 6, "h 1 3 0\n5 1 -2 0\n"
// is written as "6" and then everything after the 'h'.
bool Converter::copy_marked(Convert_writer &w, const char *s, size_t n, const std::string &top, bool &at_line_start) {
    const char *e = s + n, *span = s;
    while (s < e) {
        if (at_line_start && *s == 'h') {
            if (!w.put(span, (size_t)(s - span)) || !w.put(top.data(), top.size()))
                return io_fail("cannot write the output", w.write_errno);
            span = ++s;
        }
        const char *nl = (const char *)memchr(s, '\n', (size_t)(e - s));
        // No line end remains, so the next chunk continues this line and an 'h' there is no mark.
        // This also holds when the mark was the chunk's last byte.
        if (!nl) {
            at_line_start = false;
            break;
        }
        s = nl + 1;
        at_line_start = true;
    }
    if (!w.put(span, (size_t)(e - span))) return io_fail("cannot write the output", w.write_errno);
    return true;
}

// Once fd is open, all later text goes to the file and mem stays empty.
bool Convert_spool::put(const char *s, size_t n) {
    if (fd < 0 && mem.size() + n <= memory_limit) {
        mem.insert(mem.end(), s, s + n);
        return true;
    }
    if (fd < 0) {
        std::string name = dir + "/kestrum-convert-spool-XXXXXX";
        // mkstemp fills in the X's in place, so name then holds the path to unlink.
        fd = mkstemp(&name[0]);
        if (fd < 0) {
            io_errno = errno;
            return false;
        }
        unlink(name.c_str());  // nothing to clean up, whatever way the process ends
        // The earlier bytes go first, keeping clause order.
        if (!raw_write(mem.data(), mem.size())) return false;
        // The swap releases the memory, which clear() would keep as capacity.
        std::vector<char>().swap(mem);
    }
    return raw_write(s, n);
}
