// Fuzz harness of the format readers, through kestrum-convert and read_problem: arbitrary bytes as
// WCNF, CNF, OPB or the solver's own format (told apart by their first line). A refusal must be one line naming the input.
// An accepted input must convert into an instance that the solver's own reader accepts with the
// counts and top weight the converter reports. read_problem, reading the bytes in blocks of a size
// the first byte picks, must refuse exactly what the converter refuses, with the same line and
// message, and otherwise build array for array the instance read from the converted text; that
// instance then gets a short checked search.
#include <signal.h>
#include <stdint.h>
#include <sys/resource.h>

#include "report.h"
#include "convert.h"
#include "search_check.h"

using namespace fuzz_check;

namespace {

Memory_file converted, original;

// read_problem on the original bytes: its verdict against the converter's.
void compare_read_problem(const uint8_t *data, size_t size, const Converter &conv, bool converted_ok,
                          Kestrum *reference) {
    Kestrum s;
    s.memory_limit = HARNESS_MEMORY_LIMIT;
    s.read_block_size = size ? 1 + data[0] % 61 : 1;
    Problem_info info;
    Read_error err;
    bool ok = read_problem(s, original.path, Input_format::automatic, info, err);
    if (!converted_ok) {
        // The converter names its input "input"; the same line and message must follow.
        std::string expected = conv.error.substr(5);
        std::string got = info.hard_empty ? ":" + std::to_string(conv.stats.hard_empty_line) + ": " +
                                                conv.stats.hard_empty_text
                                          : ":" + (err.line > 0 ? std::to_string(err.line) + ":" : "") + " " + err.text;
        if (!ok && err.line == 0) got = ": " + err.text;
        if ((!ok || info.hard_empty) && got == expected) return;
        // A native header's counts are weighed against the memory before any clause is read.
        if (!ok && err.text.find("need more memory than is available") != std::string::npos) return;
        fault("read_problem and the converter disagree: \"" + got + "\" against \"" + expected + "\"");
    }
    if (!ok) {
        if (err.text.find("memory") != std::string::npos) return;
        fault("read_problem refuses what the converter takes: " + err.text);
    }
    if (reference && instance_dump(s) != instance_dump(*reference))
        fault("read_problem builds another instance than the converted text gives");
}

// An OPB coefficient repeats its literal up to ten million times, and a few bytes of input can
// ask for that many times over. The spool file is capped, so such an input ends in the
// converter's own write error within a fraction of a second instead of outlasting the time-out.
const rlim_t SPOOL_FILE_LIMIT = 16 << 20;
// Larger instances are converted and checked for a clean result, but not read back and searched:
// under the sanitizers that takes longer than the time-out, and fuzz_instance covers the reader.
const size_t SEARCHED_OUTPUT_LIMIT = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    converted.create("converted");
    original.create("original");
    silence_stdout();
    struct rlimit rl = {SPOOL_FILE_LIMIT, SPOOL_FILE_LIMIT};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) fault("cannot cap the file size");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    signal(SIGXFSZ, SIG_IGN);  // libFuzzer catches it; ignored, a write beyond the cap fails with EFBIG
    Convert_options opt;
    opt.spool_memory = 256;  // larger outputs take the spool-file path as well
    opt.block = 4096;
    Converter conv("input", opt);
    // The converter reads as kestrum-convert does, through open_input, so compressed bytes are
    // decompressed for it as for read_problem.
    original.store(data, size);
    Read_error open_err;
    std::unique_ptr<Block_reader> reader = open_input(original.path, open_err);
    // A build without libzstd refuses zstd input by design.
    if (!reader && open_err.text.find("not supported by this build") != std::string::npos) return 0;
    if (!reader) fault("cannot open the stored input: " + open_err.text);
    if (!conv.read(*reader)) {
        if (conv.error.rfind("input:", 0) != 0 || conv.error.find('\n') != std::string::npos)
            fault("unclean refusal \"" + conv.error + "\"");
        if (conv.error.find("spool") == std::string::npos) compare_read_problem(data, size, conv, false, nullptr);
        return 0;
    }
    std::string out;
    Convert_writer w;
    w.text = &out;
    if (!conv.write(w, "input")) fault("cannot write the converted instance: " + conv.error);
    if (out.size() > SEARCHED_OUTPUT_LIMIT) return 0;
    converted.store(out.data(), out.size());

    Kestrum s;
    s.memory_limit = HARNESS_MEMORY_LIMIT;
    if (!s.build_instance(converted.path)) {
        // The harness allows far less memory than a run has; only that refusal is expected.
        if (s.error_message.find("need more memory than is available") != std::string::npos) return 0;
        fault("the reader refuses the converted instance: " + s.error_message);
    }
    if (s.num_vars != conv.stats.num_vars || s.num_clauses != conv.stats.num_clauses ||
        s.top_clause_weight != conv.stats.top_weight)
        fault("converted header differs from the converter's counts");
    compare_read_problem(data, size, conv, true, &s);
    search_and_check(s);
    return 0;
}
