// Fuzz harness of the instance reader: arbitrary bytes go to build_instance, which must refuse
// them with one "c error" line and status 1 (255 for a file it cannot open) or accept them; it
// must never crash, leak or exit. read_problem with the native format, reading in blocks of a size
// the first byte picks, must give the same verdict, message and instance. Every accepted instance
// then gets a short checked search.
#include <stdint.h>
#include <string.h>

#include "report.h"
#include "formats.h"
#include "read.h"
#include "search_check.h"

using namespace fuzz_check;

namespace {

Memory_file instance;

bool refused_cleanly(const Kestrum &s) {
    const std::string &m = s.error_message;
    if (m.find('\n') != std::string::npos) return false;
    if (s.error_status == 255) return m.rfind("c the input filename ", 0) == 0;
    return s.error_status == 1 && m.rfind(std::string("c error: ") + instance.path + ":", 0) == 0;
}

// Input that read_problem decompresses and build_instance reads as it is.
bool compressed(const uint8_t *data, size_t size) {
    const struct {
        const char *magic;
        size_t length;
    } magics[] = {{"\x1f\x8b", 2}, {"\xfd" "7zXZ\0", 6}, {"BZh", 3}, {"\x28\xb5\x2f\xfd", 4}};
    for (const auto &m : magics)
        if (size >= m.length && memcmp(data, m.magic, m.length) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    instance.create("instance");
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    instance.store(data, size);
    Kestrum s;  // a fresh solver starts at seed 1: every input replays the same way
    s.memory_limit = HARNESS_MEMORY_LIMIT;
    bool ok = s.build_instance(instance.path);
    if (compressed(data, size)) {
        if (ok) search_and_check(s);
        return 0;
    }
    Kestrum t;
    t.memory_limit = HARNESS_MEMORY_LIMIT;
    t.read_block_size = size ? 1 + data[0] % 61 : 1;
    Problem_info info;
    Read_error err;
    bool same_ok = read_problem(t, instance.path, Input_format::native, info, err);
    // Without the file size, read_problem cannot refuse a header's clause count as too many for
    // the file; it refuses that instance later, at its end.
    bool size_bound = s.error_message.find("more than the file can hold") != std::string::npos;
    if (same_ok != ok && !size_bound) fault("read_problem and build_instance disagree");
    if (!ok) {
        if (!refused_cleanly(s))
            fault("unclean refusal: status " + std::to_string(s.error_status) + " \"" + s.error_message + "\"");
        if (!same_ok && !size_bound && s.error_status == 1 &&
            solver_error_text(err.file, err.line, err.text) != s.error_message)
            fault("read_problem's message \"" + err.text + "\" differs from \"" + s.error_message + "\"");
        return 0;
    }
    if (instance_dump(s) != instance_dump(t)) fault("read_problem builds another instance");
    search_and_check(s);
    return 0;
}
