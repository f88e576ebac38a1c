// SPDX-License-Identifier: GPL-3.0-or-later
// Raw deflate of one input on several threads, written as one stream any inflater reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Stream.h"

namespace quarzel {

// The input is cut into blocks of BlockSize, each deflated on a thread of its own with the 32 KiB
// before it as the dictionary, and ended on a byte boundary (a sync flush) so that the pieces join
// into one valid raw-deflate stream; only the last block is finished. The result inflates to the
// input like any deflate stream; its size stays within a fraction of a percent of one zlib call's
// (the dictionary carries the matches over block edges), but the bytes differ from it.
//
// One thread (the caller's) calls Write and Finish; it also writes the finished pieces into Dest,
// in order, so Dest is never used from another thread.
class TParallelDeflate {
  public:
    static constexpr std::size_t BlockSize = 128 * 1024;
    static constexpr std::size_t DictionarySize = 32 * 1024;

    // Level is zlib's (1..9, or -1 for its default). Starts Threads (clamped to 1..16)
    // deflating threads; raises std::system_error when none can be started, std::bad_alloc when
    // the buffers or zlib's state cannot be had.
    TParallelDeflate(int Level, int Threads, TStream& Dest);
    // Stops the threads and waits for them; nothing more goes into Dest. Wipes the buffers.
    ~TParallelDeflate();
    TParallelDeflate(const TParallelDeflate&) = delete;
    TParallelDeflate& operator=(const TParallelDeflate&) = delete;

    // Takes all Count bytes. Raises what writing into Dest raised (also on a later call, and
    // nothing more is written then) or what deflating failed with.
    void Write(const std::uint8_t* Data, std::size_t Count);
    // The end of the input: the last block is finished and everything is written into Dest.
    // Raises as Write does.
    void Finish();

    // Whether a source of Size bytes (negative: unknown) gains from Threads threads: at least two
    // threads and more than one block. A level of 0 (stored) never does.
    static bool Applies(int Level, int Threads, std::int64_t Size) noexcept;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

} // namespace quarzel
