// The file descriptor's blocks and the located message.
#include "io.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

std::string located_message(const std::string &file, long long line, const std::string &text) {
    std::string m = file + ':';
    if (line > 0) m += std::to_string(line) + ':';
    return m + ' ' + text;
}

Fd_block_reader::~Fd_block_reader() {
    // A negative descriptor, such as a failed open gives, is never passed to close.
    if (owned && fd >= 0) close(fd);
}

long Fd_block_reader::read_block(char *buf, size_t n) {
    for (;;) {
        ssize_t k = read(fd, buf, n);
        // A short count goes back as it is; Byte_source::refill calls again until LOOKAHEAD bytes
        // are unread or 0 marks the end.
        if (k >= 0) return (long)k;
        if (errno == EINTR) continue;
        // Copied at once, since later calls may change errno and strerror's buffer.
        error_text = strerror(errno);
        return -1;
    }
}
