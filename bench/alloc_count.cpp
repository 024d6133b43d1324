/*
 * Replaces the global operator new and delete with malloc and free, so that a request through
 * these forms raises one shared counter and, while tracing is on, prints where it came from. The
 * throwing and nothrow forms share one counting path and differ only in how they report failure.
 */
#include "alloc_count.h"

#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <new>

namespace {

size_t g_allocs = 0;
bool g_trace = false;

void traceAlloc() {
    if (!g_trace) return;
    g_trace = false; // the printing may allocate
    void* frames[24];
    const int n = backtrace(frames, 24);
    std::fprintf(stderr, "---- allocation\n");
    // Writes straight to descriptor 2, where backtrace_symbols would have to malloc its strings.
    backtrace_symbols_fd(frames, n, 2);
    g_trace = true;
}

void* counted(size_t n) noexcept {
    ++g_allocs;
    traceAlloc();
    // malloc(0) may return null, which countedOrThrow would take for a failure, so a zero size
    // asks for one byte.
    return std::malloc(n ? n : 1);
}

void* countedOrThrow(size_t n) {
    if (void* p = counted(n)) return p;
    throw std::bad_alloc();
}

} // namespace

size_t allocCount() {
    return g_allocs;
}
void traceAllocs(bool on) {
    g_trace = on;
}

void* operator new(size_t n) {
    return countedOrThrow(n);
}
void* operator new[](size_t n) {
    return countedOrThrow(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    return counted(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    return counted(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
