// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's waits: no wake-up is lost between a waiter's check and its sleep, and a timeout
// of any length ends as asked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Monitor.h"

using namespace quarzel;
using namespace std::chrono_literals;

namespace {

// Two threads hand a token back and forth many times: a lost wake-up leaves both asleep.
TEST(Monitor, PingPongLosesNoWakeUp) {
    constexpr int kRounds = 20000;
    TMonitor m;
    int turn = 0; // even: the main thread's, odd: the other's
    std::thread other([&] {
        for (int i = 0; i < kRounds; ++i) {
            TMonitor::TLock l = m.Lock();
            m.Wait(l, [&] { return turn % 2 == 1; });
            ++turn;
            l.unlock();
            m.NotifyAll();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        m.Publish([&] { ++turn; });
        TMonitor::TLock l = m.Lock();
        ASSERT_TRUE(m.WaitFor(l, std::chrono::milliseconds::max(), [&] { return turn % 2 == 0; }));
    }
    other.join();
    EXPECT_EQ(turn, 2 * kRounds);
}

struct TWaitForCase {
    const char* Name;
    std::chrono::milliseconds Timeout;
    bool AlreadyTrue; // the predicate holds before the wait
    bool SetLater;    // another thread makes it hold during the wait
    bool Expected;
};

class MonitorWaitFor : public ::testing::TestWithParam<TWaitForCase> {};

TEST_P(MonitorWaitFor, EndsAsAsked) {
    const TWaitForCase& c = GetParam();
    TMonitor m;
    bool flag = c.AlreadyTrue;
    std::thread setter;
    if (c.SetLater) setter = std::thread([&] { m.Publish([&] { flag = true; }); });
    TMonitor::TLock l = m.Lock();
    const bool got = m.WaitFor(l, c.Timeout, [&] { return flag; });
    l.unlock();
    if (setter.joinable()) setter.join();
    EXPECT_EQ(got, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorWaitFor,
    ::testing::Values(TWaitForCase{"zero_timeout_false", 0ms, false, false, false},
                      TWaitForCase{"negative_timeout_true", -5ms, true, false, true},
                      TWaitForCase{"short_timeout_passes", 2ms, false, false, false},
                      // milliseconds::max() must not overflow the clock: it waits until set
                      TWaitForCase{"forever_until_set", std::chrono::milliseconds::max(), false, true, true},
                      TWaitForCase{"long_until_set", std::chrono::hours(24 * 400), false, true, true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
