#pragma once

// Which sanitizer the tests were built with, for the few tests whose subject the sanitizer takes over
// (huge allocations, faults in mapped memory). g++ names them with predefined macros, clang through
// __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define LAUNCHER_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAUNCHER_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define LAUNCHER_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LAUNCHER_TEST_THREAD_SANITIZER 1
#endif
#endif

namespace testing_support {

#if defined(LAUNCHER_TEST_ADDRESS_SANITIZER)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#if defined(LAUNCHER_TEST_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

} // namespace testing_support
