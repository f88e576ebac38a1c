// SPDX-License-Identifier: GPL-3.0-or-later
// The bounded ring of wiped buffers with ordered hand-over between stages.
#include "platform/BufferRing.h"

#include "platform/AllocationTestSeam.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// Moves slots through the stages under one lock, FLock, where a slot's FStage and FSequence decide
// who may take it next. Take and TryTake ask ReadyLocked, and ClaimLocked then advances that
// stage's FNext; the caller uses the buffer outside the lock and returns it through Pass, which
// wakes a thread of the following stage. EndInput, Fail and Stop change what ReadyLocked answers
// and wake all waiters. Slot k starts at stage 0 with sequence k, so the first round can be taken
// at once; zero slots or stages count as one.
TBufferRing::TBufferRing(std::size_t Slots, std::size_t SlotSize, std::size_t Stages)
    : FChanged(Stages == 0 ? 1 : Stages), FSlots(Slots == 0 ? 1 : Slots), FNext(Stages == 0 ? 1 : Stages, 0),
      FStages(Stages == 0 ? 1 : Stages), FSlotSize(SlotSize) {
    for (std::size_t k = 0; k < FSlots.size(); ++k) {
        FSlots[k].FSequence = k;
        FSlots[k].FIndex = k;
    }
}

TBufferRing::~TBufferRing() {
    Stop();
    for (TSlot& s : FSlots)
        if (s.FData) SecureWipe(s.FData.get(), s.FTouched);
}

void TBufferRing::Allocate() {
    std::lock_guard<std::mutex> l(FLock);
    for (TSlot& s : FSlots)
        if (!s.FData) {
            allocation_test_seam::Check(FSlotSize);
            s.FData.reset(new std::uint8_t[FSlotSize]);
            s.FCapacity = FSlotSize;
        }
}

TBufferRing::TReady TBufferRing::ReadyLocked(std::size_t Stage) {
    if (FStopped) return TReady::Never;
    const std::uint64_t q = FNext[Stage];
    // Stage 0 fills new slots: after the end of the input there are none.
    if (Stage == 0 ? FEnd != UINT64_MAX : q >= FEnd) return TReady::Never;
    // With 4 slots, sequence 6 belongs in slot 2, which still carries 2 until its first round is
    // over; hence the comparison with q.
    const TSlot& s = FSlots[q % FSlots.size()];
    return s.FSequence == q && s.FStage == Stage ? TReady::Yes : TReady::NotYet;
}

TBufferRing::TSlot* TBufferRing::ClaimLocked(std::size_t Stage) {
    TSlot& s = FSlots[FNext[Stage] % FSlots.size()];
    if (!s.FData) {
        allocation_test_seam::Check(FSlotSize);
        s.FData.reset(new std::uint8_t[FSlotSize]);
        s.FCapacity = FSlotSize;
    }
    // Advanced only after the allocation: if that throws, this slot is still the stage's next one.
    ++FNext[Stage];
    // Another thread of this stage may wait for the slot after it, which may be there already.
    WakeLocked(Stage);
    return &s;
}

void TBufferRing::WakeLocked(std::size_t Stage) {
    if (ReadyLocked(Stage) != TReady::NotYet) FChanged[Stage].notify_one();
}

void TBufferRing::WakeAllLocked() {
    for (std::condition_variable& c : FChanged)
        c.notify_all();
}

TBufferRing::TSlot* TBufferRing::Take(std::size_t Stage) {
    std::unique_lock<std::mutex> l(FLock);
    TReady r;
    FChanged[Stage].wait(l, [&] { return (r = ReadyLocked(Stage)) != TReady::NotYet; });
    if (r == TReady::Yes) return ClaimLocked(Stage);
    // The ring ended: the other threads of this stage see that too.
    FChanged[Stage].notify_all();
    return nullptr;
}

TBufferRing::TSlot* TBufferRing::TryTake(std::size_t Stage) {
    std::lock_guard<std::mutex> l(FLock);
    return ReadyLocked(Stage) == TReady::Yes ? ClaimLocked(Stage) : nullptr;
}

void TBufferRing::Pass(TSlot* Slot) {
    std::lock_guard<std::mutex> l(FLock);
    Slot->Touch(Slot->Length);
    if (++Slot->FStage == FStages) {
        Slot->FStage = 0;
        // The next use is one whole ring later: with 4 slots, sequence 2 becomes 6.
        Slot->FSequence += FSlots.size();
    }
    WakeLocked(Slot->FStage);
}

void TBufferRing::EndInput() {
    std::lock_guard<std::mutex> l(FLock);
    // Once stage 0 has claimed 0 to 4, FNext[0] is 5, the first sequence the later stages stop at;
    // a second call keeps the first end.
    if (FEnd == UINT64_MAX) FEnd = FNext[0];
    WakeAllLocked();
}

void TBufferRing::Fail(std::exception_ptr Error) {
    std::lock_guard<std::mutex> l(FLock);
    if (!FError) FError = std::move(Error);
    FStopped = true;
    WakeAllLocked();
}

void TBufferRing::Stop() {
    std::lock_guard<std::mutex> l(FLock);
    FStopped = true;
    WakeAllLocked();
}

std::exception_ptr TBufferRing::Error() {
    std::lock_guard<std::mutex> l(FLock);
    return FError;
}

bool TBufferRing::Stopped() {
    std::lock_guard<std::mutex> l(FLock);
    return FStopped;
}

} // namespace quarzel
