// Hand-made store files, signed the way the store signs its own, with a CRC-32 of our own so a
// fault in the store's checksum cannot hide behind the test using the same code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline uint32_t crc32(const std::string& s) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char ch : s) {
        c ^= ch;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// `body` is the whole file before its trailer, header line included.
inline std::string signBody(const std::string& body, size_t count) {
    char trailer[48];
    std::snprintf(trailer, sizeof trailer, "END %zu %08x\n", count, unsigned(crc32(body)));
    return body + trailer;
}

// A store file whose entry lines are `lines`, claiming `count` entries.
inline std::string signedStore(const std::string& lines, size_t count) {
    return signBody("QSSTORE 1\n" + lines, count);
}
