// The two conversions canonicalNumberText and parseCanonicalNumber stand on. The build picks one
// of two definitions: base/num_chars.cpp (the C++ library's to_chars and from_chars) or, for a C++
// library without their floating-point forms, base/num_chars_libc.cpp (the same results from the
// C library).
#pragma once

// Writes the shortest digits of a finite double that read back as the same double, in scientific
// form (d[.ddd]e[+-]x), from `first` (at most 64 bytes); returns the end of what it wrote.
char* shortestScientific(char* first, char* last, double v);

// Reads a decimal double from the start of [first, last): no leading spaces, '+' or hex prefix.
// Returns the end of what it read, or nullptr when no number could be read there.
const char* readDecimal(const char* first, const char* last, double& v);
