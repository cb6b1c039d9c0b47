// Whether this build runs under AddressSanitizer, asked in one place: g++ says so by a macro, clang by a
// feature test only (clang 14 defines no macro). TESSARY_ADDRESS_SANITIZER is 1 or 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TESSARY_ADDRESS_SANITIZER
#define TESSARY_ADDRESS_SANITIZER 0
#endif
