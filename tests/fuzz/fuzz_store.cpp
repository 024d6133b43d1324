// Fuzzes the store file reader. Any bytes are either refused whole (every value missing) or
// read as values that the writer writes back and the reader reads again unchanged. The input
// is read twice: as a whole file, and as the body of a file with a correct trailer, so that the
// fuzzer gets past the checksum into the entry parser.
#include "fuzz_support.h"
#include "platform/file_store.h"
#include "support/signed_store.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

void readOne(const std::string& text) {
    std::map<std::string, std::string> values = {{"left", "over"}};
    const bool ok = plat::decodeStore(text, &values);
    if (!ok) {
        if (!values.empty()) fuzz::fail("a refused file left values behind");
        return;
    }
    if (text.size() > plat::kMaxStoreFileBytes + 64) fuzz::fail("a file over the size limit was read");
    const std::string again = plat::encodeStore(values);
    std::map<std::string, std::string> back;
    if (!plat::decodeStore(again, &back) || back != values)
        fuzz::fail("values do not survive a write and a read");
    // The readers of numbers see whatever is stored.
    for (const auto& kv : values) {
        double v = 0;
        if (parseCanonicalNumber(kv.second, &v) && canonicalNumberText(v) != kv.second)
            fuzz::fail("a number was accepted that is not in its canonical form");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string raw(reinterpret_cast<const char*>(data), size);
    readOne(raw);
    // The same bytes as entries of a signed file: count the lines, sign the body.
    std::string body = "QSSTORE 1\n" + raw;
    if (!body.empty() && body.back() != '\n') body += '\n';
    size_t lines = 0;
    for (size_t i = 10; i < body.size(); ++i) lines += body[i] == '\n';
    readOne(signBody(body, lines));
    return 0;
}
