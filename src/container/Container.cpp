// SPDX-License-Identifier: GPL-3.0-or-later
// The .cry codec: WriteContainer and ReadContainer.
#include "container/Container.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "cipher/CryptoCipher.h"
#include "cipher/CryptoHash.h"
#include "container/ContainerTestSeam.h"
#include "platform/BufferRing.h"
#include "platform/ThreadTraits.h"

namespace quarzel {

namespace {

constexpr std::int32_t SaltSize = 16;

constexpr int ResultMacMismatch = 11;
constexpr int ResultReadFailed = 5;

thread_local const SecureBytes* fixedSalt = nullptr;

void WriteLE(TStream& s, std::uint64_t value, int bytes) {
    std::uint8_t b[8];
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    s.WriteBuffer(b, static_cast<std::size_t>(bytes));
}

std::uint64_t ReadLE(TStream& s, int bytes) {
    std::uint8_t b[8];
    s.ReadBuffer(b, static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

// A byte string on disk: one length byte (the low 8 bits of the length), then the bytes.
void WriteByteString(TStream& s, const SecureBytes& value) {
    const auto len = static_cast<std::uint8_t>(value.size());
    s.WriteBuffer(&len, 1);
    s.WriteBuffer(value.data(), value.size());
}

SecureBytes ReadByteString(TStream& s) {
    std::uint8_t len = 0;
    s.ReadBuffer(&len, 1);
    SecureBytes value(len);
    s.ReadBuffer(value.data(), value.size());
    return value;
}

SecureBytes DrawSalt() {
    return fixedSalt != nullptr ? *fixedSalt : RandomBytes(SaltSize);
}

} // namespace

namespace container_test_seam {
TScopedFixedSalt::TScopedFixedSalt(SecureBytes salt) : FSalt(std::move(salt)), FPrevious(fixedSalt) {
    fixedSalt = &FSalt;
}
TScopedFixedSalt::~TScopedFixedSalt() {
    fixedSalt = FPrevious;
}
} // namespace container_test_seam

int TMemoryInflateSink::Finish(bool macMatched) {
    int result = 0;
    if (macMatched) {
        FMemory.SetPosition(0);
        result = FInflate(FMemory, FDest, FMemory.Size());
    }
    FMemory.Clear();
    return result;
}

namespace {

// The cipher and the header of a new container, its data size still open.
struct TContainerStart {
    std::unique_ptr<TCryptoCipher> Cipher;
    TMemoryStream Header;
    std::int64_t SizeOffset = 0; // where the data size goes in Header
};

void BeginContainer(TContainerFields& Fields, TContainerStart& Start) {
    if (Fields.FCipherClass == nullptr) throw ECryptoException("No cipher class chosen for the container");
    const TCryptoClass& cipherClass = *Fields.FCipherClass;
    // A password longer than the key size fails here, before anything is written, with the
    // engine's own message for such a key; checked directly, since a key schedule over the
    // password (Blowfish's costs more than the whole rest of a small file) would be thrown away.
    if (Fields.FPwd.size() > static_cast<std::size_t>(cipherClass.Context().KeySize))
        throw ECryptoException("Keymaterial is too large for use (Security Issue)");
    Start.Cipher = cipherClass.CreateAs<TCryptoCipher>();
    TCryptoCipher& cipher = *Start.Cipher;
    cipher.SetMode(cmCBCx);

    const SecureBytes salt = DrawSalt();
    const SecureBytes key = THash_SHA1::KDFx(Fields.FPwd, salt, cipherClass.Context().KeySize);
    cipher.Init(key, SecureBytes{}, 0xFF);

    // The header is collected first and written in one piece: a file of many small writes
    // costs a system call each.
    TMemoryStream& header = Start.Header;
    WriteLE(header, cipherClass.Identity(), 4);
    const auto modeByte =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(cipher.Mode()) | Fields.FFileMode);
    header.WriteBuffer(&modeByte, 1);
    WriteLE(header, THash_SHA1::ClassType().Identity(), 4);
    WriteByteString(header, salt);
    if (Fields.FFileInfo) {
        const auto attr = static_cast<std::uint8_t>(Fields.FAttr & 0xFF);
        header.WriteBuffer(&attr, 1);
        WriteLE(header, Fields.FFileTime, 8);
    }
    Start.SizeOffset = header.Position();
    WriteLE(header, 0, 8);
}

void PutDataSize(TContainerStart& Start, std::int64_t Size) {
    Start.Header.SetPosition(Start.SizeOffset);
    WriteLE(Start.Header, static_cast<std::uint64_t>(Size), 8);
}

void WriteTrailer(TCryptoCipher& Cipher, TStream& Dest) {
    TMemoryStream trailer;
    WriteByteString(trailer, Cipher.CalcMAC(nullptr));
    Dest.WriteBuffer(trailer.Memory(), static_cast<std::size_t>(trailer.Size()));
}

} // namespace

namespace {

// A container whose payload is at most this size is put together in memory and written in one
// piece: for a small file the three writes of header, payload and MAC cost more than the coding.
constexpr std::int64_t kGatheredPayload = 64 * 1024;

} // namespace

void WriteContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, ICryptoProgress* Progress) {
    TContainerStart start;
    BeginContainer(Fields, start);
    const std::int64_t size = Source.Size();
    PutDataSize(start, size);
    if (size <= kGatheredPayload) {
        // The header stream stands at its end after the size went in.
        TMemoryStream& whole = start.Header;
        start.Cipher->EncodeStream(Source, whole, size, Progress);
        WriteTrailer(*start.Cipher, whole);
        Dest.WriteBuffer(whole.Memory(), static_cast<std::size_t>(whole.Size()));
        return;
    }
    Dest.WriteBuffer(start.Header.Memory(), static_cast<std::size_t>(start.Header.Size()));
    start.Cipher->EncodeStream(Source, Dest, size, Progress);
    WriteTrailer(*start.Cipher, Dest);
}

// ---- TContainerWriter ----
//
// The producer (the calling thread) fills one piece at a time and hands full pieces over; the
// helper codes them in place, in order, and writes them. Only the last piece can end inside a
// block, so the chaining runs on over piece boundaries exactly as in one stream coding. The
// helper starts when the first piece is full: a payload within one piece is not worth a thread
// and is coded at its end on the calling thread.

namespace {

constexpr std::size_t kWriterPieces = 4;

} // namespace

struct TContainerWriter::TImpl {
    // Stages of the ring: the producer fills a piece, the helper codes and writes it.
    enum : std::size_t { kFill, kCode };

    explicit TImpl(TStream& ADest) : Dest(ADest) {}
    ~TImpl() {
        if (Ring) Ring->Stop();
        if (Helper.joinable()) Helper.join();
    }

    // The header before the first piece (its size a placeholder unless EndPayload put the size
    // in), then piece P (if any) coded in place and written.
    // Runs on the helper thread while it lives, else on the producer's.
    void CodeAndWrite(TBufferRing::TSlot* P) {
        if (!HeaderWritten) {
            HeaderAt = Dest.Position();
            Dest.WriteBuffer(Start.Header.Memory(), static_cast<std::size_t>(Start.Header.Size()));
            HeaderWritten = true;
        }
        if (P == nullptr || P->Length == 0) return;
        Start.Cipher->Encode(P->Data(), P->Data(), static_cast<std::int32_t>(P->Length));
        Dest.WriteBuffer(P->Data(), P->Length);
        P->Length = 0;
    }

    void HelperLoop() {
        while (TBufferRing::TSlot* p = Ring->Take(kCode)) {
            try {
                CodeAndWrite(p);
            } catch (...) {
                Ring->Fail(std::current_exception());
                return;
            }
            Ring->Pass(p);
        }
    }

    void RaiseError() {
        if (std::exception_ptr e = Ring->Error()) std::rethrow_exception(e);
    }

    // A free piece for the producer, waiting for the helper when all are in its hands.
    void TakeFree() {
        TBufferRing::TSlot* p = Ring->Take(kFill);
        if (p == nullptr) RaiseError();
        p->Length = 0;
        Fill = p;
    }

    // Hands the producer's full piece to the helper (started on the first), or codes it here
    // when no thread could be started.
    void Submit() {
        if (!Started && !Inline) {
            try {
                Helper = std::thread(&TImpl::HelperLoop, this);
                NameThread(Helper, HelperThreadName);
                Started = true;
            } catch (const std::system_error&) {
                Inline = true;
            }
        }
        if (Inline) {
            CodeHeldHere();
            return;
        }
        Ring->Pass(Fill);
        Fill = nullptr;
    }

    // Codes and writes the producer's piece on this thread.
    void CodeHeldHere() {
        Ring->Pass(Fill);
        Fill = nullptr;
        CodeInline(Ring->TryTake(kCode));
    }

    // Codes and writes P on this thread; an error stops the ring and is raised.
    void CodeInline(TBufferRing::TSlot* P) {
        try {
            CodeAndWrite(P);
        } catch (...) {
            Ring->Fail(std::current_exception());
            throw;
        }
        if (P != nullptr) Ring->Pass(P);
    }

    TStream& Dest;
    TContainerStart Start;
    std::size_t PieceLength = PieceSize; // PieceSize in whole blocks of the cipher
    std::unique_ptr<TBufferRing> Ring;   // the pieces, allocated when first used
    TBufferRing::TSlot* Fill = nullptr;  // the piece the producer fills, if it holds one
    std::int64_t In = 0;                 // payload bytes taken
    bool Started = false;                // the helper thread runs (until EndPayload)
    bool Inline = false;                 // no helper thread could be started: pieces are coded on Write
    bool PayloadEnded = false;
    bool SizeKnown = false; // the header went out with the real data size
    bool HeaderWritten = false;
    std::int64_t HeaderAt = 0; // where the header starts in Dest
    std::thread Helper;
};

TContainerWriter::TContainerWriter(TContainerFields& Fields, TStream& Dest)
    : F(std::make_unique<TImpl>(Dest)) {
    BeginContainer(Fields, F->Start);
    const auto unit = static_cast<std::size_t>(std::max<std::int32_t>(F->Start.Cipher->InitVectorSize(), 1));
    F->PieceLength = std::max(PieceSize / unit, std::size_t{1}) * unit;
    F->Ring = std::make_unique<TBufferRing>(kWriterPieces, F->PieceLength, 2);
}

TContainerWriter::~TContainerWriter() = default;

std::size_t TContainerWriter::Read(void*, std::size_t) {
    throw EReadError("Stream read error");
}

void TContainerWriter::SetSize(std::int64_t) {
    throw EStreamError("Stream size error");
}

std::int64_t TContainerWriter::Size() {
    return F->In;
}

std::int64_t TContainerWriter::Seek(std::int64_t Offset, SeekOrigin Origin) {
    const std::int64_t target = Origin == SeekOrigin::Beginning ? Offset : F->In + Offset;
    if (Origin == SeekOrigin::End || target != F->In) throw EStreamError("Stream seek error");
    return F->In;
}

std::size_t TContainerWriter::Write(const void* Buffer, std::size_t Count) {
    TImpl& f = *F;
    if (f.PayloadEnded) throw EWriteError("Stream write error");
    f.RaiseError();
    const auto* in = static_cast<const std::uint8_t*>(Buffer);
    std::size_t done = 0;
    while (done < Count) {
        if (f.Fill == nullptr) f.TakeFree();
        TBufferRing::TSlot& p = *f.Fill;
        const std::size_t n = std::min(Count - done, f.PieceLength - p.Length);
        std::memcpy(p.Data() + p.Length, in + done, n);
        p.Length += n;
        p.Touch(p.Length);
        done += n;
        f.In += static_cast<std::int64_t>(n);
        if (p.Length == f.PieceLength) f.Submit();
    }
    return Count;
}

void TContainerWriter::EndPayload() {
    TImpl& f = *F;
    if (f.PayloadEnded) return;
    f.RaiseError();
    if (f.Started) {
        if (f.Fill != nullptr) f.Submit();
        f.Ring->EndInput();
        f.Helper.join();
        f.Started = false;
        f.RaiseError();
    } else {
        // All of it is in hand (or already out, without a thread): a header not yet written
        // gets the real size.
        if (!f.HeaderWritten) {
            PutDataSize(f.Start, f.In);
            f.SizeKnown = true;
        }
        if (f.Fill != nullptr) {
            f.CodeHeldHere();
        } else if (!f.HeaderWritten) {
            f.CodeInline(nullptr); // an empty payload: the header alone
        }
    }
    f.PayloadEnded = true;
}

void TContainerWriter::Finish() {
    TImpl& f = *F;
    if (!f.PayloadEnded) throw EWriteError("Stream write error");
    f.RaiseError();
    if (!f.SizeKnown) {
        std::uint8_t size[8];
        for (int i = 0; i < 8; ++i)
            size[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(f.In) >> (8 * i));
        f.Dest.SetPosition(f.HeaderAt + f.Start.SizeOffset);
        f.Dest.WriteBuffer(size, sizeof size);
        f.Dest.SetPosition(f.HeaderAt + f.Start.Header.Size() + f.In);
        f.SizeKnown = true;
    }
    WriteTrailer(*f.Start.Cipher, f.Dest);
}

namespace {

// Where ReadContainer stands, for the words of a failure.
enum class TReadStage { rsCipherIdentity, rsRest };

// What the exception that ended reading at Stage was.
TFileFault FaultOf(const std::exception_ptr& Error, TReadStage Stage, std::string& Text) {
    try {
        std::rethrow_exception(Error);
    } catch (const EStreamError& e) {
        Text = e.what();
        // A short read is the end of the file; a system error has its own text.
        const bool shortRead = dynamic_cast<const EReadError*>(&e) != nullptr && e.Code() == 0;
        return shortRead ? TFileFault::ffTruncated : TFileFault::ffNone;
    } catch (const ECryptoException& e) {
        Text = e.what();
        // The first four bytes decide whether this is a container at all; past them the engine
        // refuses only a hash or a chaining mode it cannot use (cmECBx has no MAC).
        return Stage == TReadStage::rsCipherIdentity ? TFileFault::ffUnknownFormat
                                                     : TFileFault::ffUnknownMethod;
    } catch (const std::exception& e) {
        Text = e.what();
        return ResourceFaultOf(e); // short of memory, not a damaged container
    } catch (...) {
    }
    return TFileFault::ffNone;
}

} // namespace

int ReadContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, ICompressedSink& Sink,
                  ICryptoProgress* Progress) {
    bool sinkInUse = false;
    TReadStage stage = TReadStage::rsCipherIdentity;
    Fields.FFault = TFileFault::ffNone;
    Fields.FFailureText.clear();
    try {
        int result = 0;
        {
            const TCryptoClass& cipherClass = FindCipherClass(static_cast<std::uint32_t>(ReadLE(Source, 4)));
            std::unique_ptr<TCryptoCipher> cipher = cipherClass.CreateAs<TCryptoCipher>();
            Fields.FCipherName = cipher->ClassInfo().Name();
            stage = TReadStage::rsRest;
            if (Fields.OnCipherName) Fields.OnCipherName();

            std::uint8_t modeByte = 0;
            Source.ReadBuffer(&modeByte, 1);
            // A nibble of 9..15 names no mode: the engine then codes nothing and the MAC fails.
            cipher->SetMode(static_cast<TCipherMode>(modeByte & 0x0F));
            Fields.FFileMode = static_cast<std::uint8_t>(modeByte & 0xF0);
            Fields.FCompress = (modeByte & ContainerCompressFlag) != 0;
            Fields.FFileInfo = (modeByte & ContainerInfoFlag) != 0;

            const TCryptoClass& hashClass = FindHashClass(static_cast<std::uint32_t>(ReadLE(Source, 4)));
            const SecureBytes salt = ReadByteString(Source);
            const SecureBytes key =
                TCryptoHash::KDFx(hashClass, Fields.FPwd, salt, cipherClass.Context().KeySize, nullptr, 1);
            cipher->Init(key, SecureBytes{}, 0xFF);

            if (Fields.FFileInfo) {
                std::uint8_t attr = 0;
                Source.ReadBuffer(&attr, 1);
                Fields.FAttr = attr;
                Fields.FFileTime = ReadLE(Source, 8);
            }

            sinkInUse = Fields.FCompress;
            TStream& target = Fields.FCompress ? Sink.Target() : Dest;
            const auto dataSize = static_cast<std::int64_t>(ReadLE(Source, 8));
            cipher->DecodeStream(Source, target, dataSize, Progress);

            const SecureBytes stored = ReadByteString(Source);
            const SecureBytes computed = cipher->CalcMAC(nullptr);
            if (!ConstantTimeEqual(stored.data(), stored.size(), computed.data(), computed.size()))
                result = ResultMacMismatch;
        } // the cipher object is released (and wiped) here, before the payload is inflated

        if (sinkInUse) {
            sinkInUse = false;
            const int code = Sink.Finish(result == 0);
            if (result == 0) result = code;
        }
        return result;
    } catch (const ECodingStopped&) {
        if (sinkInUse) {
            try {
                Sink.Finish(false);
            } catch (...) {
            }
        }
        return ResultReadFailed;
    } catch (...) {
        Fields.FFault = FaultOf(std::current_exception(), stage, Fields.FFailureText);
        if (sinkInUse) {
            try {
                Sink.Finish(false);
            } catch (...) {
                // Nothing more to do: the result is 5 either way.
            }
        }
        WipeStream(&Dest, 0);
        return ResultReadFailed;
    }
}

int ReadContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, const TInflateFunc& Inflate) {
    TMemoryInflateSink sink(Dest, Inflate);
    return ReadContainer(Fields, Source, Dest, sink);
}

} // namespace quarzel
