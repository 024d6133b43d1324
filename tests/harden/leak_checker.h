// QS_HAVE_LSAN is defined where the build runs under the address sanitizer, whose leak checker
// the leak tests call.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QS_HAVE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QS_HAVE_LSAN 1
#endif
#endif
#ifdef QS_HAVE_LSAN
#include <sanitizer/lsan_interface.h>
#endif
