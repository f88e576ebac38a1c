// SPDX-License-Identifier: GPL-3.0-or-later
// Which sanitizer a test build runs under, for both compilers: GCC defines __SANITIZE_*__, clang
// 14 answers only __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUARZEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARZEL_ASAN 1
#endif
#endif
#ifndef QUARZEL_ASAN
#define QUARZEL_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define QUARZEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARZEL_TSAN 1
#endif
#endif
#ifndef QUARZEL_TSAN
#define QUARZEL_TSAN 0
#endif
