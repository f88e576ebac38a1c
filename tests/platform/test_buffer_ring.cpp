// SPDX-License-Identifier: GPL-3.0-or-later
// The buffer ring: slots reach every stage in stream order, also through a stage served by
// several threads; the end of the input and errors reach every waiting thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/BufferRing.h"

using namespace quarzel;

namespace {

// Fills slot number q with a pattern the later stages can check.
std::uint8_t PatternByte(std::uint64_t q, std::size_t i) {
    return static_cast<std::uint8_t>(q * 31 + i * 7);
}

struct TRingCase {
    const char* Name;
    std::size_t Slots;
    std::size_t Workers; // threads on the middle stage
    std::uint64_t Items;
};

class BufferRingOrder : public testing::TestWithParam<TRingCase> {};

// Three stages: this thread fills, Workers threads transform in place (inverting each byte, with
// a cost that varies per slot so that they finish out of order), one thread checks the order and
// the bytes. Every slot must arrive exactly once, in order, transformed once.
TEST_P(BufferRingOrder, EverySlotArrivesOnceInOrder) {
    const TRingCase& c = GetParam();
    constexpr std::size_t kSize = 64;
    TBufferRing ring(c.Slots, kSize, 3);

    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < c.Workers; ++w)
        workers.emplace_back([&ring] {
            while (TBufferRing::TSlot* s = ring.Take(1)) {
                // Uneven work so that a later slot is often done before an earlier one.
                const unsigned rounds = static_cast<unsigned>(s->Sequence() % 5) * 400;
                volatile unsigned sink = 0;
                for (unsigned r = 0; r < rounds; ++r)
                    sink = sink + r;
                for (std::size_t i = 0; i < s->Length; ++i)
                    s->Data()[i] = static_cast<std::uint8_t>(~s->Data()[i]);
                ring.Pass(s);
            }
        });

    std::uint64_t seen = 0;
    std::vector<std::string> faults;
    std::thread checker([&] {
        while (TBufferRing::TSlot* s = ring.Take(2)) {
            if (s->Sequence() != seen)
                faults.push_back("slot " + std::to_string(s->Sequence()) + " out of order");
            const std::size_t want = 1 + seen % kSize;
            if (s->Length != want) faults.push_back("slot " + std::to_string(seen) + " has a wrong length");
            for (std::size_t i = 0; i < s->Length; ++i)
                if (s->Data()[i] != static_cast<std::uint8_t>(~PatternByte(seen, i))) {
                    faults.push_back("slot " + std::to_string(seen) + " byte " + std::to_string(i));
                    break;
                }
            ++seen;
            ring.Pass(s);
        }
    });

    for (std::uint64_t q = 0; q < c.Items; ++q) {
        TBufferRing::TSlot* s = ring.Take(0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Capacity(), kSize);
        s->Length = 1 + q % kSize;
        for (std::size_t i = 0; i < s->Length; ++i)
            s->Data()[i] = PatternByte(q, i);
        ring.Pass(s);
    }
    ring.EndInput();
    for (std::thread& t : workers)
        t.join();
    checker.join();

    EXPECT_EQ(seen, c.Items);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(ring.Error(), nullptr);
    EXPECT_EQ(ring.Take(0), nullptr) << "stage 0 takes nothing after the end of the input";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, BufferRingOrder,
    testing::Values(TRingCase{"OneSlot", 1, 1, 50}, TRingCase{"FourSlotsOneWorker", 4, 1, 500},
                    TRingCase{"FourSlotsFourWorkers", 4, 4, 2000},
                    TRingCase{"MoreWorkersThanSlots", 3, 6, 1000}, TRingCase{"NothingAtAll", 4, 2, 0}),
    [](const testing::TestParamInfo<TRingCase>& i) { return std::string(i.param.Name); });

// The ring is bounded: with every slot handed on and none back, stage 0 has nothing to take
// until the last stage passes the oldest one, which then comes back first.
TEST(BufferRing, StageZeroWaitsForTheOldestSlotToComeBack) {
    TBufferRing ring(2, 16, 2);
    TBufferRing::TSlot* a = ring.Take(0);
    ring.Pass(a);
    TBufferRing::TSlot* b = ring.Take(0);
    ring.Pass(b);
    EXPECT_EQ(ring.TryTake(0), nullptr);
    EXPECT_EQ(ring.TryTake(1), a);
    // The second is ready too, but the first is still out: stage 0 still waits.
    EXPECT_EQ(ring.TryTake(0), nullptr);
    EXPECT_EQ(ring.TryTake(1), b);
    ring.Pass(b);
    EXPECT_EQ(ring.TryTake(0), nullptr) << "a later slot must not overtake the oldest";
    ring.Pass(a);
    TBufferRing::TSlot* again = ring.Take(0);
    EXPECT_EQ(again, a);
    EXPECT_EQ(again->Sequence(), 2u);
}

// A failure on any stage wakes the threads waiting on every other stage with null, and the first
// error is the one kept.
TEST(BufferRing, FailWakesEveryStageAndKeepsTheFirstError) {
    TBufferRing ring(2, 8, 3);
    std::atomic<int> woken{0};
    // The producer fills both slots and then waits for a free one; the last stage waits for a
    // slot that never passes the middle one.
    std::thread producer([&] {
        while (TBufferRing::TSlot* s = ring.Take(0))
            ring.Pass(s);
        ++woken;
    });
    std::thread consumer([&] {
        while (TBufferRing::TSlot* s = ring.Take(2))
            ring.Pass(s);
        ++woken;
    });
    TBufferRing::TSlot* s = ring.Take(1);
    ASSERT_NE(s, nullptr);
    ring.Fail(std::make_exception_ptr(std::runtime_error("first")));
    ring.Fail(std::make_exception_ptr(std::runtime_error("second")));
    producer.join();
    consumer.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_TRUE(ring.Stopped());
    ASSERT_NE(ring.Error(), nullptr);
    try {
        std::rethrow_exception(ring.Error());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(ring.Take(1), nullptr);
}

// Stop ends a waiting stage without an error; the end of the input lets the later stages take
// what was passed before it and then end.
TEST(BufferRing, StopAndEndOfInput) {
    {
        TBufferRing ring(2, 8, 2);
        std::thread waiter([&] { EXPECT_EQ(ring.Take(1), nullptr); });
        ring.Stop();
        waiter.join();
        EXPECT_EQ(ring.Error(), nullptr);
    }
    {
        TBufferRing ring(3, 8, 2);
        ring.Pass(ring.Take(0));
        ring.Pass(ring.Take(0));
        ring.EndInput();
        EXPECT_NE(ring.Take(1), nullptr);
        EXPECT_NE(ring.Take(1), nullptr);
        EXPECT_EQ(ring.Take(1), nullptr) << "the end of the input must not leave a stage waiting";
    }
}

} // namespace
