// Heap allocation counting for the benchmarks: linking alloc_count.cpp replaces the program's
// operator new, so every allocation of our code (and of the C++ libraries) is counted.
#pragma once

#include <cstddef>

size_t allocCount();
// While on, each allocation prints a backtrace to standard error (where an allocation comes from).
void traceAllocs(bool on);
