// Runs a built program in a fresh working directory and captures its output and status.
#ifndef KESTRUM_RUN_UTIL_H
#define KESTRUM_RUN_UTIL_H

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct Run_result {
    int status;          // exit status, or 128 + signal number
    std::string out;     // standard output
    std::string err;     // standard error
};

inline std::string read_text(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A temporary directory removed with everything in it when the object goes.
struct Temp_dir {
    std::string path;
    Temp_dir() {
        char name[] = "/tmp/kestrum-test-XXXXXX";
        path = mkdtemp(name);
    }
    ~Temp_dir() {
        std::string cmd = "chmod -R u+w '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
        if (system(cmd.c_str())) {}
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

inline std::string shell_quote(const std::string &s) {
    std::string q = "'";
    for (char ch : s) {
        if (ch == '\'') q += "'\\''";
        else q += ch;
    }
    return q + "'";
}

// Runs program with args in directory cwd.
inline Run_result run_program(const std::string &program, const std::vector<std::string> &args, const std::string &cwd) {
    // Captures live outside cwd, so a test sees only what the program itself left there.
    char out_name[] = "/tmp/kestrum-out-XXXXXX", err_name[] = "/tmp/kestrum-err-XXXXXX";
    close(mkstemp(out_name));
    close(mkstemp(err_name));
    std::string out_file = out_name, err_file = err_name;
    std::string cmd = "cd " + shell_quote(cwd) + " && " + shell_quote(program);
    for (const std::string &a : args) cmd += " " + shell_quote(a);
    cmd += " >" + shell_quote(out_file) + " 2>" + shell_quote(err_file);
    int raw = system(cmd.c_str());
    Run_result r;
    if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
    else r.status = 128 + WTERMSIG(raw);
    r.out = read_text(out_file);
    r.err = read_text(err_file);
    unlink(out_file.c_str());
    unlink(err_file.c_str());
    return r;
}

inline std::string kestrum_bin(const std::string &name = "kestrum") { return std::string(KESTRUM_BIN_DIR) + "/" + name; }
inline std::string fixture(const std::string &name) { return std::string(KESTRUM_FIXTURES) + "/" + name; }

#endif
