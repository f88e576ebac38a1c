// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's waiting checks, made to fail the GoogleTest test they stand in. Qt's own QTRY_* macros
// report a time-out to Qt's test runner, which these programs do not use, and then merely return:
// a condition that never came true let the test pass.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#undef QTRY_VERIFY_WITH_TIMEOUT
#undef QTRY_VERIFY
#undef QTRY_COMPARE_WITH_TIMEOUT
#undef QTRY_COMPARE

#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout)                                                              \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return static_cast<bool>(expr); }, timeout))                 \
        << "waited " << (timeout) << " ms in vain for: " #expr
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)

#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                 \
    do {                                                                                                     \
        (void)QTest::qWaitFor([&]() -> bool { return (actual) == (expected); }, timeout);                    \
        ASSERT_TRUE((actual) == (expected))                                                                  \
            << "waited " << (timeout) << " ms in vain for: " #actual " == " #expected << ", got "            \
            << ::testing::PrintToString(actual);                                                             \
    } while (false)
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
