// SPDX-License-Identifier: GPL-3.0-or-later
// The .cry container: its writer and reader over streams.
//
// Layout (little-endian, no gaps): cipher identity (4), mode byte (1: low nibble the chaining
// mode, 0x40 info block, 0x80 compressed, 0x30 carried unchanged), hash identity (4), salt as
// length byte + bytes, [attribute byte (1), FILETIME (8)] when 0x40, data size (8, signed),
// payload (data size), MAC as length byte + bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "cipher/CryptoUtil.h"
#include "filetransfer/FileErrors.h"
#include "platform/SecureMemory.h"
#include "platform/Stream.h"

namespace quarzel {

class ICryptoProgress;

// The flags of a container's mode byte (and of a method value, whose high nibble becomes it).
inline constexpr std::uint8_t ContainerCompressFlag = 0x80; // the payload is a raw deflate stream
inline constexpr std::uint8_t ContainerInfoFlag = 0x40;     // the info block follows the salt

// Raised by a progress handler to stop the coding of a container (a cancel). ReadContainer then
// fails with 5 as for any exception, but leaves Dest as it is instead of wiping it: its owner
// discards it, and wiping a large output would delay the stop by seconds.
class ECodingStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "Coding stopped"; }
};

// The fields the codec reads and fills. The encrypt and decrypt workers own them (by deriving
// from this structure or holding one).
struct TContainerFields {
    SecureBytes FPwd;                           // the password bytes, input of the key derivation
    std::uint8_t FFileMode = 0;                 // writer: method value & 0xF0; reader: mode byte & 0xF0
    const TCryptoClass* FCipherClass = nullptr; // writer: the cipher class of the method
    std::int32_t FAttr = 0;                     // attributes; the low byte is stored with the info block
    bool FFileInfo = false;                     // info block present (0x40)
    bool FCompress = false;                     // the payload is a raw deflate stream (0x80)
    std::uint64_t FFileTime = 0;                // last-write time as FILETIME, stored with the info block
    std::string FCipherName;                    // reader: class name of the cipher found
    TFileFault FFault = TFileFault::ffNone;     // reader: what a failure of reading was, when known
    std::string FFailureText;                   // reader: the engine's or the stream's text of it

    // Called by ReadContainer right after FCipherName has been set, on the reading thread. The
    // decrypt worker publishes the name here (its atomic CipherAnnounced, release ordering).
    std::function<void()> OnCipherName;
};

// Receives the decoded payload of a compressed container.
class ICompressedSink {
  public:
    virtual ~ICompressedSink() = default;
    // Where the decoded (still compressed) bytes are written. Its writes should not raise for
    // data that does not inflate; such a failure belongs in Finish's result.
    virtual TStream& Target() = 0;
    // Called exactly once: after the MAC comparison with its outcome, or with false when reading
    // failed by an exception (so the sink can discard what it holds). Returns 0 or a
    // decompression-stage code (0x80, 0x104, 0x105, 0x107), which becomes ReadContainer's result
    // when the MAC matched; otherwise the result is ignored.
    virtual int Finish(bool macMatched) = 0;
};

// The decompression stage of the decrypt worker: inflates Length bytes of Memory (positioned at
// 0) into Dest; returns 0 or a stage code.
using TInflateFunc = std::function<int(TMemoryStream& Memory, TStream& Dest, std::int64_t Length)>;

// The whole compressed payload collected in memory, inflated into Dest once the MAC matched.
class TMemoryInflateSink : public ICompressedSink {
  public:
    TMemoryInflateSink(TStream& Dest, TInflateFunc Inflate) : FDest(Dest), FInflate(std::move(Inflate)) {}
    TStream& Target() override { return FMemory; }
    int Finish(bool macMatched) override;

  private:
    TStream& FDest;
    TInflateFunc FInflate;
    TMemoryStream FMemory;
};

// Writes one complete container of Source (positioned at 0, all of it) into Dest: cipher
// FCipherClass in cmCBCx, a fresh 16-byte salt, the key derived with THash_SHA1's KDFx. Raises
// whatever the engine or the streams raise, among them "Keymaterial is too large for use
// (Security Issue)" before anything is written when FPwd is longer than the class's KeySize.
// Progress, when given, is told the position in Source once per coded chunk; whatever it raises
// ends the writing.
void WriteContainer(TContainerFields& Fields, TStream& Source, TStream& Dest,
                    ICryptoProgress* Progress = nullptr);

// A container whose payload is produced while it is written (a deflate stream, say), byte for
// byte what WriteContainer writes for a Source holding the same payload. The payload arrives
// through Write in pieces of any size; it is coded in pieces of PieceSize (whole blocks) on a
// helper thread, which writes them behind the producer, and the data size is put into the
// header at the end. A payload shorter than one piece is coded on the calling thread instead,
// with its size known before the header is written. One thread calls the writer's operations;
// Dest must allow a seek back to the header.
class TContainerWriter final : public TStream {
  public:
    static constexpr std::size_t PieceSize = 256 * 1024;
    // The name of the helper thread in the system's thread listing.
    static constexpr const char* HelperThreadName = "quarzel-encode";

    // Sets up the cipher as WriteContainer does and raises its errors, before anything is
    // written. The salt is drawn on the calling thread.
    TContainerWriter(TContainerFields& Fields, TStream& Dest);
    // Stops the helper thread and waits for it; nothing more goes into Dest. The pieces are
    // wiped.
    ~TContainerWriter() override;

    std::size_t Read(void*, std::size_t) override; // raises EReadError: write-only
    // Takes all Count bytes. Raises what writing into Dest raised on the helper thread; once
    // that happened, every later call raises it again and nothing more is written.
    std::size_t Write(const void* Buffer, std::size_t Count) override;
    std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override; // position queries only
    std::int64_t Size() override;
    void SetSize(std::int64_t) override; // raises EStreamError

    // The end of the payload: what is pending is coded and written, and the helper thread has
    // ended. Raises what writing the header or the payload raised.
    void EndPayload();
    // After EndPayload: the data size into the header and the MAC after the payload. Raises
    // what Dest raises.
    void Finish();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};

// Reads one container from Source (positioned at 0) into Dest. Returns 0 on success, 11 when the
// MAC does not match (wrong password or damaged data; without compression the wrongly decoded
// bytes stay in Dest), 5 when reading fails by an exception (not a container, unknown class,
// truncated, cmECBx), with Dest then wiped over its whole length and FFault / FFailureText
// telling what it was, or the code of the sink's Finish. Never raises. Progress, when given, is
// told the position in Source once per decoded chunk of the payload; an exception it raises
// counts as a failure of reading (5), and ECodingStopped leaves Dest unwiped.
int ReadContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, ICompressedSink& Sink,
                  ICryptoProgress* Progress = nullptr);

// The same with the compressed payload held in memory and inflated by Inflate.
int ReadContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, const TInflateFunc& Inflate);

} // namespace quarzel
