#pragma once

// KIRAVO_TEST_SANITIZED where the tests run under AddressSanitizer or ThreadSanitizer: such
// builds run several times slower, and their own mappings do not fit a limit on the address
// space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIRAVO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KIRAVO_TEST_SANITIZED 1
#endif
#endif

namespace kiravo::test {

// Sanitized builds run several times slower: the random and large cases shrink there.
#ifdef KIRAVO_TEST_SANITIZED
inline constexpr bool Sanitized_Build = true;
#else
inline constexpr bool Sanitized_Build = false;
#endif

}  // namespace kiravo::test
