// Which sanitizer this build of the kit runs under: the compile program's
// and the runtime's alike, since both are built in one configuration.
#pragma once

// g++ names the sanitizers by macros, clang by features.
#if defined(__SANITIZE_ADDRESS__)
#define CGKIT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CGKIT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CGKIT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CGKIT_THREAD_SANITIZER 1
#endif
#endif
#if defined(CGKIT_ADDRESS_SANITIZER) || defined(CGKIT_THREAD_SANITIZER)
#define CGKIT_SANITIZED_HEAP 1
#endif
