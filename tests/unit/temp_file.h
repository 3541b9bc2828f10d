// Files for the unit tests: bytes written to a fresh temporary file that is removed at the end of
// its scope, and instances read from text through the solver's own reader.
#ifndef KESTRUM_TEMP_FILE_H
#define KESTRUM_TEMP_FILE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pms.h"

struct Temp_file {
    std::string path;
    bool ok = false;  // created and written in full
    explicit Temp_file(const std::string &bytes) {
        std::string name = testing::TempDir() + "kestrum-test-XXXXXX";
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        EXPECT_GE(fd, 0) << "cannot create a temporary file";
        if (fd < 0) return;
        path = buf.data();
        ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
        EXPECT_TRUE(ok) << "cannot write " << path;
        close(fd);
    }
    ~Temp_file() {
        if (!path.empty()) unlink(path.c_str());
    }
    Temp_file(const Temp_file &) = delete;
    Temp_file &operator=(const Temp_file &) = delete;
};

// Reads an instance given as text through the solver's own reader.
inline bool load_text(Kestrum &s, const std::string &text) {
    Temp_file f(text);
    return f.ok && s.build_instance(f.path.c_str());
}

#endif
