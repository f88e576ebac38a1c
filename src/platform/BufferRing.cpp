// The bounded ring of wiped buffers with ordered hand-over between stages.
#include "platform/BufferRing.h"

#include "platform/SecureMemory.h"

namespace quarzel {

TBufferRing::TBufferRing(std::size_t Slots, std::size_t SlotSize, std::size_t Stages)
    : FSlots(Slots == 0 ? 1 : Slots), FNext(Stages == 0 ? 1 : Stages, 0), FStages(Stages == 0 ? 1 : Stages),
      FSlotSize(SlotSize) {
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
            s.FData.reset(new std::uint8_t[FSlotSize]);
            s.FCapacity = FSlotSize;
        }
}

TBufferRing::TReady TBufferRing::ReadyLocked(std::size_t Stage) {
    if (FStopped) return TReady::Never;
    const std::uint64_t q = FNext[Stage];
    // Stage 0 fills new slots: after the end of the input there are none.
    if (Stage == 0 ? FEnd != UINT64_MAX : q >= FEnd) return TReady::Never;
    const TSlot& s = FSlots[q % FSlots.size()];
    return s.FSequence == q && s.FStage == Stage ? TReady::Yes : TReady::NotYet;
}

TBufferRing::TSlot* TBufferRing::ClaimLocked(std::size_t Stage) {
    TSlot& s = FSlots[FNext[Stage] % FSlots.size()];
    if (!s.FData) {
        s.FData.reset(new std::uint8_t[FSlotSize]);
        s.FCapacity = FSlotSize;
    }
    ++FNext[Stage];
    return &s;
}

TBufferRing::TSlot* TBufferRing::Take(std::size_t Stage) {
    std::unique_lock<std::mutex> l(FLock);
    TReady r;
    FChanged.wait(l, [&] { return (r = ReadyLocked(Stage)) != TReady::NotYet; });
    return r == TReady::Yes ? ClaimLocked(Stage) : nullptr;
}

TBufferRing::TSlot* TBufferRing::TryTake(std::size_t Stage) {
    std::lock_guard<std::mutex> l(FLock);
    return ReadyLocked(Stage) == TReady::Yes ? ClaimLocked(Stage) : nullptr;
}

void TBufferRing::Pass(TSlot* Slot) {
    {
        std::lock_guard<std::mutex> l(FLock);
        Slot->Touch(Slot->Length);
        if (++Slot->FStage == FStages) {
            Slot->FStage = 0;
            Slot->FSequence += FSlots.size();
        }
    }
    FChanged.notify_all();
}

void TBufferRing::EndInput() {
    {
        std::lock_guard<std::mutex> l(FLock);
        if (FEnd == UINT64_MAX) FEnd = FNext[0];
    }
    FChanged.notify_all();
}

void TBufferRing::Fail(std::exception_ptr Error) {
    {
        std::lock_guard<std::mutex> l(FLock);
        if (!FError) FError = std::move(Error);
        FStopped = true;
    }
    FChanged.notify_all();
}

void TBufferRing::Stop() {
    {
        std::lock_guard<std::mutex> l(FLock);
        FStopped = true;
    }
    FChanged.notify_all();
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
