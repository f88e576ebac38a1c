// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded ring of wiped buffers that pass through a fixed series of stages in stream order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace quarzel {

// Every buffer (a slot) goes through stages 0, 1, ..., Stages-1 and then back to stage 0 for the
// next use. The slots carry sequence numbers 0, 1, 2, ...: each stage takes them in that order,
// so a stage served by several threads still hands its slots on in stream order, and a slot
// reaches stage s+1 only after stage s passed it. Stage 0 is usually the one that fills a slot,
// the last stage the one that empties it.
//
// Errors: Fail stops the ring (the first error is kept), after which every Take returns null and
// the owner raises Error(). EndInput says that no slot follows those stage 0 has passed: the
// later stages then see null once they have taken the rest. Stop ends everything without an
// error (the owner gives up).
//
// The buffers are allocated when a slot is first taken and wiped on release over the most any
// use of them touched (Length at each Pass, or what Touch recorded), as they may hold plaintext.
class TBufferRing {
  public:
    struct TSlot {
        std::uint8_t* Data() noexcept { return FData.get(); }
        std::size_t Capacity() const noexcept { return FCapacity; }
        // Where the slot stands in the stream: 0 for the first buffer ever filled.
        std::uint64_t Sequence() const noexcept { return FSequence; }
        // The slot's place in the ring (0 .. Slots-1), for state its owner keeps beside it.
        std::size_t Index() const noexcept { return FIndex; }
        // Records that the first n bytes were written (for the wipe at release).
        void Touch(std::size_t n) noexcept {
            if (n > FTouched) FTouched = n > FCapacity ? FCapacity : n;
        }

        // The bytes of the payload the slot holds; the stages agree on its meaning. Kept from
        // one stage to the next, and from one use of the slot to the next.
        std::size_t Length = 0;

      private:
        friend class TBufferRing;
        std::unique_ptr<std::uint8_t[]> FData;
        std::size_t FCapacity = 0;
        std::size_t FTouched = 0;
        std::uint64_t FSequence = 0;
        std::size_t FIndex = 0;
        std::size_t FStage = 0;
    };

    TBufferRing(std::size_t Slots, std::size_t SlotSize, std::size_t Stages);
    // Stops the ring; the owner has joined its threads before. Wipes the buffers.
    ~TBufferRing();
    TBufferRing(const TBufferRing&) = delete;
    TBufferRing& operator=(const TBufferRing&) = delete;

    // Allocates every buffer now (on the calling thread, raising std::bad_alloc), so that no
    // Take on a helper thread has to.
    void Allocate();

    // The next slot in stream order for Stage, waiting until the stage before has passed it.
    // Null once the ring is stopped or failed, or (Stage > 0) when the input has ended and all
    // its slots were taken. Raises std::bad_alloc when the buffer cannot be allocated.
    TSlot* Take(std::size_t Stage);
    // The same without waiting: null also when the next slot is not ready yet.
    TSlot* TryTake(std::size_t Stage);
    // Hands Slot on to the next stage (after the last one: back to stage 0, free).
    void Pass(TSlot* Slot);

    // No slots after those stage 0 has passed. Called by the thread of stage 0.
    void EndInput();
    // Stops the ring with Error (the first one counts) and wakes every waiting thread.
    void Fail(std::exception_ptr Error);
    // Stops the ring without an error.
    void Stop();

    // The error given to Fail, or null.
    std::exception_ptr Error();
    // Whether Fail or Stop was called.
    bool Stopped();

    std::size_t Slots() const noexcept { return FSlots.size(); }
    std::size_t Stages() const noexcept { return FStages; }

  private:
    enum class TReady { Yes, NotYet, Never };
    TReady ReadyLocked(std::size_t Stage);
    TSlot* ClaimLocked(std::size_t Stage);

    // Wakes one thread of Stage when the slot it waits for has come, wakes all of every stage
    // when the ring ends (called with FLock held).
    void WakeLocked(std::size_t Stage);
    void WakeAllLocked();

    std::mutex FLock;
    // One per stage: the threads of a stage all wait for the same next slot, so a hand-over
    // wakes one of them and not the threads of the other stages.
    std::vector<std::condition_variable> FChanged;
    std::vector<TSlot> FSlots;
    std::vector<std::uint64_t> FNext; // per stage: the sequence it takes next
    std::size_t FStages;
    std::size_t FSlotSize;
    std::uint64_t FEnd = UINT64_MAX; // the first sequence that never comes, once known
    bool FStopped = false;
    std::exception_ptr FError;
};

} // namespace quarzel
