// SPDX-License-Identifier: GPL-3.0-or-later
// The cipher core: working area, state machine, Init/Done/MAC, dispatch and stream coding.
#include "cipher/CryptoCipher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

#include "platform/BufferRing.h"
#include "platform/Processors.h"
#include "platform/Stream.h"

namespace quarzel {

std::int32_t StreamChunkSize = 8192;

const char* CipherModeName(TCipherMode mode) noexcept {
    static const char* const names[] = {"cmCTSx", "cmCBCx", "cmCFB8", "cmCFBx", "cmOFB8",
                                        "cmOFBx", "cmCFS8", "cmCFSx", "cmECBx"};
    return mode <= cmECBx ? names[mode] : "";
}

const TCryptoClass& TCryptoCipher::ClassType() {
    static const TCryptoClass cls("TCryptoCipher", &TCryptoObject::ClassType(), nullptr);
    return cls;
}

const TCryptoClass& FindCipherClass(std::uint32_t identity) {
    return FindClassByIdentity(identity, TCryptoCipher::ClassType());
}

TCryptoCipher::TCryptoCipher(const TCipherContext& context) : FContext(context) {
    FBufferSize = context.BufferSize;
    FUserSize = context.UserSize;
    FDataSize = 3 * FBufferSize + FUserSize + (context.UserSave ? FUserSize : 0);
    const std::size_t words = (static_cast<std::size_t>(FDataSize) + 7) / 8;
    FStorage = std::make_unique<std::uint64_t[]>(words > 0 ? words : 1);
    FData = reinterpret_cast<std::uint8_t*>(FStorage.get());
    // Layout: vector, feedback, scratch block, private state, saved private state.
    FVector = FData;
    FFeedback = FVector + FBufferSize;
    FBuffer = FFeedback + FBufferSize;
    FUser = FBuffer + FBufferSize;
    FUserSave = context.UserSave ? FUser + FUserSize : nullptr;
    Protect();
}

TCryptoCipher::~TCryptoCipher() {
    TCryptoCipher::Protect();
    FStorage.reset();
    FData = FBuffer = FVector = FFeedback = FUser = FUserSave = nullptr;
}

void TCryptoCipher::Protect() {
    FState = csNew;
    // The position inside a key-stream block means nothing once the block is wiped; keeping it
    // would let the next message use zero key-stream bytes.
    FBufferIndex = 0;
    WipeBuffer(FData, FDataSize);
}

void TCryptoCipher::SetMode(TCipherMode Value) {
    if (Value == FMode) return;
    if (FState == csEncode || FState == csDecode || FState == csPadded) Done();
    FMode = Value;
}

void TCryptoCipher::Init(const void* Key, std::int32_t Size, const void* IVector, std::int32_t IVectorSize,
                         std::uint8_t IFiller) {
    Protect();
    if (Size < 0) Size = 0;
    if (IVectorSize < 0) IVectorSize = 0;
    if (Size > FContext.KeySize) throw ECryptoException("Keymaterial is too large for use (Security Issue)");
    if (IVectorSize > FBufferSize) throw ECryptoException("Initvector is too large for use (Security Issue)");
    try {
        InitKey(Key, Size);
        if (FUserSave != nullptr) std::memcpy(FUserSave, FUser, static_cast<std::size_t>(FUserSize));
        std::memset(FVector, IFiller, static_cast<std::size_t>(FBufferSize));
        if (IVectorSize == 0) {
            EncodeBlockInPlace(FVector);
            if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<std::size_t>(FUserSize));
        } else {
            std::memcpy(FVector, IVector, static_cast<std::size_t>(IVectorSize));
        }
        std::memcpy(FFeedback, FVector, static_cast<std::size_t>(FBufferSize));
    } catch (...) {
        Protect();
        throw;
    }
    FState = csInitialized;
}

void TCryptoCipher::Init(const SecureBytes& Key, const SecureBytes& IVector, std::uint8_t IFiller) {
    Init(Key.data(), static_cast<std::int32_t>(Key.size()), IVector.data(),
         static_cast<std::int32_t>(IVector.size()), IFiller);
}

void TCryptoCipher::Done() {
    if (FState == csDone) return;
    // Without a key there is no message to end; staying in csNew keeps a keyless object from
    // coding data through the csDone state.
    if (FState == csNew) return;
    FState = csDone;
    FBufferIndex = 0;
    EncodeBlockSeparate(FFeedback, FBuffer);
    std::memcpy(FFeedback, FVector, static_cast<std::size_t>(FBufferSize));
    if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<std::size_t>(FUserSize));
}

SecureBytes TCryptoCipher::CalcMAC(const TCryptoFormat* Format) {
    Done();
    if (FMode == cmECBx) throw ECryptoException("Invalid Cipher mode to compute MAC");
    return FormatOrCopy(Format).Encode(FBuffer, FBufferSize);
}

void TCryptoCipher::RequireState(TCodeDirection direction) const {
    const TCipherState running = direction == TCodeDirection::Encode ? csEncode : csDecode;
    if (FState == csInitialized || FState == running || FState == csDone) return;
    if (FState == csPadded) throw ECryptoException("Cipher has already been padded, cannot process message");
    throw ECryptoException("Cipher is not in valid state for this action");
}

void TCryptoCipher::Encode(const void* Source, void* Dest, std::int32_t DataSize) {
    RequireState(TCodeDirection::Encode);
    CodeInMode(Source, Dest, DataSize, TCodeDirection::Encode);
}

void TCryptoCipher::Decode(const void* Source, void* Dest, std::int32_t DataSize) {
    RequireState(TCodeDirection::Decode);
    CodeInMode(Source, Dest, DataSize, TCodeDirection::Decode);
}

void TCryptoCipher::CodeInMode(const void* Source, void* Dest, std::int32_t DataSize,
                               TCodeDirection direction) {
    if (DataSize < 0) DataSize = 0;
    const auto* s = static_cast<const std::uint8_t*>(Source);
    auto* d = static_cast<std::uint8_t*>(Dest);
    const bool encoding = direction == TCodeDirection::Encode;
    switch (FMode) {
    case cmCTSx:
        encoding ? EncodeCTSx(s, d, DataSize) : DecodeCTSx(s, d, DataSize);
        break;
    case cmCBCx:
        encoding ? EncodeCBCx(s, d, DataSize) : DecodeCBCx(s, d, DataSize);
        break;
    case cmCFB8:
        encoding ? EncodeCFB8(s, d, DataSize) : DecodeCFB8(s, d, DataSize);
        break;
    case cmCFBx:
        CodeCFBx(s, d, DataSize, encoding);
        break;
    case cmOFB8:
        CodeOFB8(s, d, DataSize);
        FState = encoding ? csEncode : csDecode;
        break;
    case cmOFBx:
        CodeOFBx(s, d, DataSize);
        FState = encoding ? csEncode : csDecode;
        break;
    case cmCFS8:
        CodeCFS8(s, d, DataSize, encoding);
        break;
    case cmCFSx:
        CodeCFSx(s, d, DataSize, encoding);
        break;
    case cmECBx:
        CodeECBx(s, d, DataSize, encoding);
        break;
    default:
        break; // a mode value from outside 0..8 codes nothing
    }
}

SecureBytes TCryptoCipher::EncodeBinary(const SecureBytes& Source, const TCryptoFormat* Format) {
    SecureBytes out(Source.size());
    Encode(Source.data(), out.data(), static_cast<std::int32_t>(Source.size()));
    if (Format == nullptr) return out;
    return Format->Encode(out);
}

SecureBytes TCryptoCipher::DecodeBinary(const SecureBytes& Source, const TCryptoFormat* Format) {
    SecureBytes data = FormatOrCopy(Format).Decode(Source);
    Decode(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
    return data;
}

void TCryptoCipher::EncodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                                 ICryptoProgress* Progress) {
    CodeStream(Source, Dest, DataSize, Progress, TCodeDirection::Encode);
}

void TCryptoCipher::DecodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                                 ICryptoProgress* Progress) {
    CodeStream(Source, Dest, DataSize, Progress, TCodeDirection::Decode);
}

namespace {

// The most one call codes from memory into memory: whole chunks within the int32 size of Encode.
constexpr std::int64_t kMemorySpan = std::int64_t{1} << 30;

} // namespace

void TCryptoCipher::CodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                               ICryptoProgress* Progress, TCodeDirection direction) {
    std::int64_t pos = Source.Position();
    if (DataSize < 0) DataSize = Source.Size() - pos;
    const std::int64_t min = pos;
    if (DataSize <= 0) return;
    // A size read from a damaged file may be near the type's limit; the read fails later anyway.
    const std::int64_t max = DataSize > INT64_MAX - pos ? INT64_MAX : pos + DataSize;

    if (PipelineApplies(Source, Dest, DataSize, direction)) {
        CodeStreamPipelined(Source, Dest, DataSize, Progress, direction);
        return;
    }

    // Read the global once instead of repairing it, so that concurrent coders never write it.
    const std::int64_t configured = StreamChunkSize > 0 ? StreamChunkSize : 8192;
    const std::int64_t block = std::max<std::int32_t>(FContext.BlockSize, 1);
    // Whole blocks per chunk, so that only the last chunk can end inside a block.
    const std::int64_t chunk = (configured + block - 1) / block * block;

    // Memory into memory: each chunk is coded straight from the source's storage into the
    // destination's, instead of being copied into a buffer and out again (at AES speed the two
    // copies cost a third of the time). The streams see the same positions and sizes as after
    // ReadBuffer and WriteBuffer. Only streams that say their reads and writes are plain copies
    // of their storage: another may read or write differently.
    const bool memory = &Source != &Dest && Source.HasContiguousStorage() && Dest.HasContiguousStorage();
    const bool separate = BlockFormsAgree();

    // Coded in place: Triple-DES decoding restores the data only in the in-place form.
    SecureBytes buffer;
    try {
        while (DataSize > 0) {
            if (Progress != nullptr) Progress->ReportProgress(min, max, pos);
            std::int64_t len = std::min(chunk, DataSize);
            // The destination is touched only when neither the read nor the coding can fail,
            // so a failure leaves it as the serial loop would.
            const bool direct =
                memory && CodesWithoutRaising(direction, len) && Source.Size() - Source.Position() >= len;
            if (direct && Progress == nullptr) {
                // Without reports nothing needs the chunk boundaries: the whole chunks the source
                // holds go in one call, which saves the set-up of the block loop per chunk.
                const std::int64_t held = std::min(DataSize, Source.Size() - Source.Position());
                len = std::max(len, std::min(held, kMemorySpan) / chunk * chunk);
            }
            const auto n = static_cast<std::size_t>(len);
            if (direct) {
                const std::int64_t from = Source.Position(), to = Dest.Position();
                if (Dest.Size() - to < len) Dest.SetSize(to + len);
                const std::uint8_t* s = Source.ContiguousStorage() + from;
                std::uint8_t* d = Dest.ContiguousStorage() + to;
                if (!separate) {
                    std::memcpy(d, s, n);
                    s = d;
                }
                if (direction == TCodeDirection::Encode)
                    Encode(s, d, static_cast<std::int32_t>(len));
                else
                    Decode(s, d, static_cast<std::int32_t>(len));
                Source.SetPosition(from + len);
                Dest.SetPosition(to + len);
            } else {
                if (buffer.empty()) buffer.resize(static_cast<std::size_t>(std::min(chunk, DataSize)));
                Source.ReadBuffer(buffer.data(), n);
                if (direction == TCodeDirection::Encode)
                    Encode(buffer.data(), buffer.data(), static_cast<std::int32_t>(len));
                else
                    Decode(buffer.data(), buffer.data(), static_cast<std::int32_t>(len));
                Dest.WriteBuffer(buffer.data(), n);
            }
            DataSize -= len;
            pos += len;
        }
    } catch (...) {
        WipeString(buffer);
        if (Progress != nullptr) Progress->ReportProgress(min, max, max);
        throw;
    }
    WipeString(buffer);
    if (Progress != nullptr) Progress->ReportProgress(min, max, max);
}

// Whether coding len bytes now codes every byte and raises nothing: the state accepts the
// direction, the mode is one of the nine (any other codes nothing) and the chunk is whole blocks
// (cmECBx refuses a partial one). The block hooks themselves never raise.
bool TCryptoCipher::CodesWithoutRaising(TCodeDirection direction, std::int64_t len) const noexcept {
    const TCipherState running = direction == TCodeDirection::Encode ? csEncode : csDecode;
    if (FState != csInitialized && FState != running && FState != csDone) return false;
    return FMode <= cmECBx && len % std::max<std::int32_t>(FContext.BlockSize, 1) == 0;
}

// ---- into a file: reading, coding and writing overlapped ----
//
// Into a file (from a file, usually) the system calls and the copies into and out of the kernel
// cost as much as the coding. So the source is read and the destination written on two helper threads while
// this thread codes, through a ring of pieces that are whole blocks. The bytes are those of the serial loop:
// the chaining runs on over piece boundaries, and only the last piece can end inside a block. Errors keep
// their meaning: pieces before a failed read are written, then the read error is raised; a failed write stops
// everything and is raised. Coding and progress reports go chunk by chunk on the calling thread exactly as in
// the serial loop; only the reads run ahead and the writes behind.

namespace {

constexpr std::size_t kPieces = 4;
constexpr std::int64_t kPieceSize = 256 * 1024; // a multiple of every block size
constexpr std::int64_t kPipelineMinimum = 2 * kPieceSize;
// The pieces of a decoder as fast as memory over data that fill the ring with them.
constexpr std::int64_t kLargePieceSize = 1024 * 1024;
constexpr std::int64_t kLargePieceMinimum = static_cast<std::int64_t>(kPieces) * kLargePieceSize;
// The one piece of a process that may run on one processor only (see CodeStreamPipelined).
constexpr std::int64_t kOneProcessorPieceSize = 1024 * 1024;

} // namespace

bool TCryptoCipher::PipelineApplies(TStream& Source, TStream& Dest, std::int64_t DataSize,
                                    TCodeDirection direction) const {
    // In a state that refuses coding the serial loop raises, with its reads and reports.
    const TCipherState running = direction == TCodeDirection::Encode ? csEncode : csDecode;
    if (FState != csInitialized && FState != running && FState != csDone) return false;
    if (DataSize < kPipelineMinimum || kPieceSize % std::max<std::int32_t>(FContext.BlockSize, 1) != 0)
        return false;
    // One stream object must not be used from two threads at once.
    if (&Source == &Dest) return false;
    // Writing into a file is what pays; a source of any kind (a file, or a reading wrapper around
    // one) is only read, by one thread at a time.
    return Dest.IsDescriptorBacked();
}

void TCryptoCipher::CodeStreamPipelined(TStream& Source, TStream& Dest, std::int64_t DataSize,
                                        ICryptoProgress* Progress, TCodeDirection direction) {
    // The chunk of the serial loop, which decides how much a failed read still lets through.
    const std::int64_t configured = StreamChunkSize > 0 ? StreamChunkSize : 8192;
    const std::int64_t block = std::max<std::int32_t>(FContext.BlockSize, 1);
    const std::int64_t chunk = (configured + block - 1) / block * block;
    const std::int64_t min = Source.Position();
    const std::int64_t max = DataSize > INT64_MAX - min ? INT64_MAX : min + DataSize;
    std::int64_t pos = min;
    // A decoder far faster than the reads and writes gains nothing from overlapping them in
    // small pieces: the hand-overs between threads cost more than the decoding (decrypting 1 GiB
    // with AES-NI took 0.77-0.86 s on one thread against 0.85-1.28 s on three), so the stages then
    // run in turn here. In pieces of 1 MiB the hand-overs are rare enough for the copy out of the
    // source and the one into the destination to run side by side: 1 GiB on tmpfs in 0.94-1.07 x
    // the time of cp, against 1.19-1.22 x in turn (medians of 9 alternating runs, twice), for
    // 4 MiB more memory. Pieces of 2 MiB were no faster (0.79-1.05 x against 0.72-1.00 x in 7
    // alternating runs) for 4 MiB more; 512 KiB ones a little slower (0.84-1.03 x).
    const bool fast = direction == TCodeDirection::Decode && FMode == cmCBCx && DecodesAtMemorySpeed();
    std::int64_t pieceSize = fast && DataSize >= kLargePieceMinimum ? kLargePieceSize : kPieceSize;
    bool oneThread = fast && pieceSize == kPieceSize;
    // On one processor the helpers overlap nothing: their reads ahead and writes behind take the
    // same processor from the coding, and every piece adds hand-overs between three threads. The
    // stages then run in turn here, in large pieces, for fewer system calls. (The affinity mask
    // is asked each time: it may change while the program runs.)
    if (ProcessorCount() == 1) {
        pieceSize = kOneProcessorPieceSize;
        oneThread = true;
    }

    // Stages: read (helper), code (this thread), write (helper).
    enum : std::size_t { kRead, kCode, kWrite };
    TBufferRing ring(oneThread ? 1 : kPieces, static_cast<std::size_t>(std::min(pieceSize, DataSize)), 3);
    ring.Allocate();
    // Set by the reader before it passes the piece its read failed in (the ring orders it).
    std::array<bool, kPieces> readFailedIn{};
    std::exception_ptr readError, writeError, codeError;

    // Fills piece P with the next bytes of Source; false when the read failed (then P holds the
    // whole chunks read before the failure, which the serial loop would still code and write).
    std::int64_t left = DataSize;
    auto readPiece = [&](TBufferRing::TSlot* p) {
        p->Length = static_cast<std::size_t>(std::min(pieceSize, left));
        std::size_t got = 0;
        try {
            while (got < p->Length) {
                const std::size_t n = Source.Read(p->Data() + got, p->Length - got);
                if (n == 0) break;
                got += n;
            }
            // At the end of the source: the stream's own short-read error.
            if (got < p->Length) Source.ReadBuffer(p->Data() + got, p->Length - got);
        } catch (...) {
            p->Touch(got);
            p->Length = got / static_cast<std::size_t>(chunk) * static_cast<std::size_t>(chunk);
            readError = std::current_exception();
            readFailedIn[p->Index()] = true;
            return false;
        }
        left -= static_cast<std::int64_t>(p->Length);
        return true;
    };
    // Codes piece P in place chunk by chunk with the serial loop's reports; raises what the
    // progress handler raises.
    auto codePiece = [&](TBufferRing::TSlot* p) {
        for (std::size_t at = 0; at < p->Length;) {
            if (Progress != nullptr) Progress->ReportProgress(min, max, pos);
            const auto len = static_cast<std::int32_t>(
                std::min<std::size_t>(static_cast<std::size_t>(chunk), p->Length - at));
            std::uint8_t* data = p->Data() + at;
            if (direction == TCodeDirection::Encode)
                Encode(data, data, len);
            else
                Decode(data, data, len);
            at += static_cast<std::size_t>(len);
            pos += len;
        }
        // The serial loop reports the chunk whose read then fails.
        if (readFailedIn[p->Index()] && Progress != nullptr) Progress->ReportProgress(min, max, pos);
    };
    auto writePiece = [&](TBufferRing::TSlot* p) {
        if (p->Length > 0) Dest.WriteBuffer(p->Data(), p->Length);
    };

    if (oneThread) {
        while (left > 0) {
            TBufferRing::TSlot* p = ring.Take(kRead);
            const bool read = readPiece(p);
            ring.Pass(p);
            p = ring.Take(kCode);
            try {
                codePiece(p);
            } catch (...) {
                codeError = std::current_exception();
                break;
            }
            ring.Pass(p);
            p = ring.Take(kWrite);
            try {
                writePiece(p);
            } catch (...) {
                writeError = std::current_exception();
                break;
            }
            ring.Pass(p);
            if (!read) break;
        }
    } else {
        auto reader = [&] {
            while (left > 0) {
                TBufferRing::TSlot* p = ring.Take(kRead);
                if (p == nullptr) return;
                const bool read = readPiece(p);
                ring.Pass(p);
                if (!read) break;
            }
            ring.EndInput();
        };
        auto writer = [&] {
            while (TBufferRing::TSlot* p = ring.Take(kWrite)) {
                try {
                    writePiece(p);
                } catch (...) {
                    writeError = std::current_exception();
                    ring.Stop();
                    return;
                }
                ring.Pass(p);
            }
        };

        std::thread readThread(reader);
        std::thread writeThread;
        try {
            writeThread = std::thread(writer);
        } catch (...) {
            ring.Stop();
            readThread.join();
            throw;
        }

        // This thread codes the pieces in order; it ends after the last piece, after the piece a
        // read failed in, or when a write failed.
        while (TBufferRing::TSlot* p = ring.Take(kCode)) {
            const bool readEnd = readFailedIn[p->Index()];
            try {
                codePiece(p);
            } catch (...) {
                codeError = std::current_exception();
                ring.Stop();
                break;
            }
            ring.Pass(p);
            if (readEnd) break;
        }
        // The writer drains what was coded and ends at the end of the input; after a failure it
        // has been stopped already.
        writeThread.join();
        ring.Stop();
        readThread.join();
    }
    if (Progress != nullptr) Progress->ReportProgress(min, max, max);
    if (writeError) std::rethrow_exception(writeError);
    if (codeError) std::rethrow_exception(codeError);
    if (readError) std::rethrow_exception(readError);
}

} // namespace quarzel
