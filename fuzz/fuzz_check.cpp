// Fuzz harness of kestrum-check's solution readers (solution.res and a solver's v lines). An
// input is an instance and a solution file separated by the first NUL byte (no NUL: the solution
// alone, against 3 variables). An instance that reads gets the checked search; the solution must
// then be read or refused with one line naming its file, and a solution read holds exactly the
// declared values, each 0 or 1.
#include <stdint.h>
#include <string.h>

#include "check.h"
#include "search_check.h"

using namespace fuzz_check;

namespace {

Memory_file instance, solution;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    instance.create("instance");
    solution.create("solution");
    silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = (const uint8_t *)memchr(data, 0, size);
    int num_vars = 3;
    if (nul) {
        instance.store(data, (size_t)(nul - data));
        Kestrum s;  // a fresh solver starts at seed 1: every input replays the same way
        s.memory_limit = HARNESS_MEMORY_LIMIT;
        if (s.build_instance(instance.path)) {
            num_vars = s.num_vars;
            search_and_check(s);
        }
        size -= (size_t)(nul - data) + 1;
        data = nul + 1;
    }
    solution.store(data, size);
    std::vector<char> values;
    std::string message;
    if (!read_solution(solution.path, num_vars, values, message)) {
        if (message.find('\n') != std::string::npos || message.rfind(std::string(solution.path) + ":", 0) != 0)
            fault("unclean refusal: \"" + message + "\"");
        return 0;
    }
    if (values.size() != (size_t)num_vars + 1) fault("solution read with the wrong number of values");
    for (size_t v = 1; v < values.size(); ++v)
        if (values[v] != 0 && values[v] != 1) fault("value other than 0 or 1 accepted");
    return 0;
}
