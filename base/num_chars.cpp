#include "base/num_chars.h"

#include <charconv>

char* shortestScientific(char* first, char* last, double v) {
    return std::to_chars(first, last, v, std::chars_format::scientific).ptr;
}

const char* readDecimal(const char* first, const char* last, double& v) {
    // from_chars takes no leading spaces or '+', ignores the locale and reads no hex prefix.
    const auto res = std::from_chars(first, last, v);
    return res.ec == std::errc() ? res.ptr : nullptr;
}
