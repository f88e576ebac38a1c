// SPDX-License-Identifier: GPL-3.0-or-later
// Raw deflate of one input on several threads, written as one stream any inflater reads.
#include "filetransfer/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/BufferRing.h"
#include "platform/SecureMemory.h"

namespace quarzel {

namespace {

// Raw deflate with zlib's usual window and memory level, as the single-threaded stage.
constexpr int kWindowBits = -15;
constexpr int kMemLevel = 8;
// Room for one block's output: deflate never grows data by more than a few bytes per 16 KiB
// stored block; the sync flush adds at most 10 bytes.
constexpr std::size_t kOutCapacity = TParallelDeflate::BlockSize + TParallelDeflate::BlockSize / 16 + 1024;
// Layout of a slot: the dictionary, the block's input, its output.
constexpr std::size_t kInputAt = TParallelDeflate::DictionarySize;
constexpr std::size_t kOutputAt = kInputAt + TParallelDeflate::BlockSize;
constexpr std::size_t kSlotSize = kOutputAt + kOutCapacity;
// Each thread costs a slot (about 300 KiB) and zlib's state (about 270 KiB): 16 keep the whole
// program within 16 MiB, and beyond them the encryption behind the deflate sets the pace anyway.
constexpr int kMaxThreads = 16;

} // namespace

struct TParallelDeflate::TImpl {
    // Stages: the caller fills a block, a thread deflates it, the caller writes its output.
    enum : std::size_t { kFill, kDeflate, kWrite };

    struct TBlock {
        std::size_t DictionaryLength = 0;
        std::size_t OutLength = 0;
        bool Last = false;
    };

    TImpl(int ALevel, int Threads, TStream& ADest)
        : Level(ALevel), Dest(ADest), Ring(static_cast<std::size_t>(Threads + 2), kSlotSize, 3),
          Blocks(Ring.Slots()), Tail(DictionarySize) {}

    ~TImpl() {
        Ring.Stop();
        for (std::thread& t : Workers)
            t.join();
        SecureWipe(Tail.data(), Tail.size());
    }

    void Deflater() {
        z_stream z{};
        if (deflateInit2(&z, Level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
            Ring.Fail(std::make_exception_ptr(std::bad_alloc()));
            return;
        }
        while (TBufferRing::TSlot* s = Ring.Take(kDeflate)) {
            TBlock& b = Blocks[s->Index()];
            int r = deflateReset(&z);
            if (r == Z_OK && b.DictionaryLength > 0)
                r = deflateSetDictionary(&z, s->Data() + kInputAt - b.DictionaryLength,
                                         static_cast<uInt>(b.DictionaryLength));
            z.next_in = s->Data() + kInputAt;
            z.avail_in = static_cast<uInt>(s->Length);
            z.next_out = s->Data() + kOutputAt;
            z.avail_out = static_cast<uInt>(kOutCapacity);
            if (r == Z_OK) r = deflate(&z, b.Last ? Z_FINISH : Z_SYNC_FLUSH);
            // With room for the whole output, one call consumes the block and ends it.
            const bool complete =
                b.Last ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0 && z.avail_out > 0;
            b.OutLength = kOutCapacity - z.avail_out;
            s->Touch(kOutputAt + b.OutLength);
            if (!complete) {
                Ring.Fail(std::make_exception_ptr(std::runtime_error(z.msg != nullptr ? z.msg : zError(r))));
                break;
            }
            Ring.Pass(s);
        }
        deflateEnd(&z);
    }

    void RaiseError() {
        if (std::exception_ptr e = Ring.Error()) std::rethrow_exception(e);
    }

    // Writes one deflated block into Dest; a failure stops the ring and is raised.
    void WriteOut(TBufferRing::TSlot* S) {
        try {
            const TBlock& b = Blocks[S->Index()];
            if (b.OutLength > 0) Dest.WriteBuffer(S->Data() + kOutputAt, b.OutLength);
        } catch (...) {
            Ring.Fail(std::current_exception());
            throw;
        }
        Ring.Pass(S);
    }

    // Writes what is deflated already, without waiting.
    void WriteReady() {
        while (TBufferRing::TSlot* s = Ring.TryTake(kWrite))
            WriteOut(s);
    }

    // A free slot to fill; while none is free, the oldest block is waited for and written.
    void TakeFree() {
        for (;;) {
            if (TBufferRing::TSlot* s = Ring.TryTake(kFill)) {
                s->Length = 0;
                Current = s;
                return;
            }
            TBufferRing::TSlot* w = Ring.Take(kWrite);
            if (w == nullptr) {
                RaiseError();
                throw std::logic_error("deflate stopped");
            }
            WriteOut(w);
        }
    }

    // Hands the block being filled to the deflating threads, with the end of the block before
    // it as its dictionary.
    void Submit(bool Last) {
        TBufferRing::TSlot* s = Current;
        Current = nullptr;
        TBlock& b = Blocks[s->Index()];
        b.Last = Last;
        b.DictionaryLength = TailLength;
        std::memcpy(s->Data() + kInputAt - TailLength, Tail.data(), TailLength);
        // Every block but the last is full, so the next dictionary is this block's end.
        if (!Last) {
            TailLength = std::min(s->Length, DictionarySize);
            std::memcpy(Tail.data(), s->Data() + kInputAt + s->Length - TailLength, TailLength);
        }
        s->Touch(kInputAt + s->Length);
        Ring.Pass(s);
    }

    int Level;
    TStream& Dest;
    TBufferRing Ring;
    std::vector<TBlock> Blocks; // beside the ring's slots, by their index
    std::vector<std::thread> Workers;
    TBufferRing::TSlot* Current = nullptr; // the block being filled
    SecureBytes Tail;                      // the last 32 KiB of the block before Current
    std::size_t TailLength = 0;
    bool Finished = false;
};

TParallelDeflate::TParallelDeflate(int Level, int Threads, TStream& Dest) {
    Threads = std::clamp(Threads, 1, kMaxThreads);
    F = std::make_unique<TImpl>(Level, Threads, Dest);
    F->Ring.Allocate();
    for (int k = 0; k < Threads; ++k) {
        try {
            F->Workers.emplace_back(&TImpl::Deflater, F.get());
        } catch (const std::system_error&) {
            if (F->Workers.empty()) throw;
            break; // fewer threads than asked for still do the work
        }
    }
}

TParallelDeflate::~TParallelDeflate() = default;

void TParallelDeflate::Write(const std::uint8_t* Data, std::size_t Count) {
    TImpl& f = *F;
    f.RaiseError();
    if (f.Finished) throw std::logic_error("deflate already finished");
    while (Count > 0) {
        if (f.Current != nullptr && f.Current->Length == BlockSize) {
            // A full block goes out only when more input follows: the last one must be finished.
            f.Submit(false);
            f.WriteReady();
        }
        if (f.Current == nullptr) f.TakeFree();
        TBufferRing::TSlot& s = *f.Current;
        const std::size_t n = std::min(Count, BlockSize - s.Length);
        std::memcpy(s.Data() + kInputAt + s.Length, Data, n);
        s.Length += n;
        Data += n;
        Count -= n;
    }
}

void TParallelDeflate::Finish() {
    TImpl& f = *F;
    f.RaiseError();
    if (f.Finished) return;
    if (f.Current == nullptr) f.TakeFree(); // no input at all: an empty final block
    f.Submit(true);
    f.Finished = true;
    f.Ring.EndInput();
    while (TBufferRing::TSlot* s = f.Ring.Take(TImpl::kWrite))
        f.WriteOut(s);
    f.RaiseError();
}

bool TParallelDeflate::Applies(int Level, int Threads, std::int64_t Size) noexcept {
    if (Level == 0 || Threads < 2) return false;
    return Size < 0 || Size > static_cast<std::int64_t>(BlockSize);
}

} // namespace quarzel
