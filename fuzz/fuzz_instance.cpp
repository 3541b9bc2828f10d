// Fuzz harness of the instance reader: arbitrary bytes go to build_instance, which must refuse
// them with one "c error" line and status 1 (255 for a file it cannot open) or accept them; it
// must never crash, leak or exit. Every accepted instance then gets a short checked search.
#include <stdint.h>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    instance.create("instance");
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    instance.store(data, size);
    kestrum_srand(1);  // every input replays the same way
    Kestrum s;
    s.memory_limit = HARNESS_MEMORY_LIMIT;
    if (!s.build_instance(instance.path)) {
        if (!refused_cleanly(s))
            fault("unclean refusal: status " + std::to_string(s.error_status) + " \"" + s.error_message + "\"");
        return 0;
    }
    search_and_check(s);
    return 0;
}
