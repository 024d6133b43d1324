// For a C++ library without floating-point to_chars/from_chars: the same results from the C
// library (shortest %e digits that read back as the same double; strtod over the whole text).
#include "base/num_chars.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

char* shortestScientific(char* first, char* last, double v) {
    int n = 0;
    for (int prec = 0; prec <= 17; ++prec) {
        n = std::snprintf(first, size_t(last - first), "%.*e", prec, v);
        if (std::strtod(first, nullptr) == v) break;
    }
    return first + n;
}

const char* readDecimal(const char* first, const char* last, double& v) {
    const std::string s(first, last);
    if (s.empty() || !(s[0] == '-' || s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return nullptr;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return first + (end - s.c_str());
}
