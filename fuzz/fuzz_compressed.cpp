// Fuzz harness of open_input: arbitrary bytes as a file, plain or compressed. The input is read
// twice, in large blocks and in small ones of a size the input chooses; both readings must give
// the same bytes and end the same way, since a decoder's result may not depend on how its
// caller cuts the output. Input without a known magic must come out unchanged. A read must
// return at most the bytes asked for, a fault must carry a one-line text, and the end or a fault
// is final. Output beyond a cap is not read: the decoders stream, so a decompression bomb costs
// time only as far as the reader above reads it.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "formats.h"
#include "search_check.h"

using namespace fuzz_check;

namespace {

Memory_file input;

const size_t OUTPUT_CAP = 1 << 20;  // bytes of output compared per input
const size_t LARGE_BLOCK = 1 << 16;

struct Reading {
    std::string bytes;
    long status = 0;  // 0: the input ended; -1: a read error; -2: refused; 1: stopped at the cap
    std::string error;
};

Reading read_through(size_t block) {
    Reading out;
    Read_error err;
    std::unique_ptr<Block_reader> r = open_input(input.path, err);
    if (!r) {
        if (err.text.empty() || err.text.find('\n') != std::string::npos || err.line != 0)
            fault("unclean refusal \"" + err.text + "\"");
        out.status = -2;
        out.error = err.text;
        return out;
    }
    std::vector<char> buf(block);
    while (out.bytes.size() < OUTPUT_CAP) {
        long got = r->read_block(buf.data(), block);
        if (got < -1 || got > (long)block) fault("read_block returned " + std::to_string(got));
        if (got > 0) {
            out.bytes.append(buf.data(), (size_t)got);
            continue;
        }
        out.status = got;
        if (got < 0) {
            out.error = r->error_text;
            if (out.error.empty() || out.error.find('\n') != std::string::npos)
                fault("unclean read error \"" + out.error + "\"");
        }
        if (r->read_block(buf.data(), block) != got) fault("the end or a fault is not final");
        return out;
    }
    out.bytes.resize(OUTPUT_CAP);
    out.status = 1;
    return out;
}

bool prefix_of(const std::string &a, const std::string &b) { return b.compare(0, a.size(), a) == 0; }

bool has_magic(const uint8_t *d, size_t n) {
    return (n >= 2 && d[0] == 0x1f && d[1] == 0x8b) || (n >= 6 && memcmp(d, "\xfd" "7zXZ\0", 6) == 0) ||
           (n >= 4 && memcmp(d, "BZh", 3) == 0 && d[3] >= '1' && d[3] <= '9') ||
           (n >= 4 && memcmp(d, "\x28\xb5\x2f\xfd", 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    input.create("input");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    input.store(data, size);
    Reading large = read_through(LARGE_BLOCK);
    if (!has_magic(data, size) && (large.status != 0 || large.bytes != std::string((const char *)data, size)))
        fault("plain input changed on its way through");
    size_t small_block = 1 + (size ? data[size - 1] % 61 : 0);
    Reading small = read_through(small_block);
    // A clean end must be the same in both. Otherwise the readings agree as far as both went: a
    // fault may come with fewer bytes before it in one of them (a library can check a whole
    // frame before it gives out any of it), but with the same text.
    bool equal;
    if (large.status == 0 || small.status == 0)
        equal = large.status == small.status && large.bytes == small.bytes;
    else
        equal = (large.status != -1 || small.status != -1 || large.error == small.error) &&
                (prefix_of(large.bytes, small.bytes) || prefix_of(small.bytes, large.bytes));
    if (!equal)
        fault("blocks of " + std::to_string(small_block) + " give another result: " +
              std::to_string(small.bytes.size()) + " bytes, \"" + small.error + "\" against " +
              std::to_string(large.bytes.size()) + " bytes, \"" + large.error + "\"");
    return 0;
}
