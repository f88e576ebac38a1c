// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypt and decrypt workers: one file into one container, one container back into a file.
#pragma once

#include <cstdint>
#include <string>

#include "cipher/CryptoCipher.h"
#include "container/Container.h"
#include "filetransfer/ExtFileTools.h"

namespace quarzel {

// Told by the codec where it stands, once per coded chunk. After a cancel it stops the coding at
// the next chunk by raising (Cancelled then holds). For a payload that is not compressed it hands
// the bytes coded so far to the stages' progress handler, with Action, once per transfer buffer's
// worth and at the end; a compressed payload's stage reports its own (Fields tell which, once the
// reader has found it).
class TCodingProgress final : public ICryptoProgress {
  public:
    TCodingProgress(TDeflateStages& Stages, TFileAction Action, const TContainerFields& Fields) noexcept;
    void ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) override;
    bool Cancelled() const noexcept { return FCancelled; }

  private:
    TDeflateStages& FStages;
    TFileAction FAction;
    const TContainerFields& FFields;
    std::int64_t FNext;     // the count at which the next report is due
    std::int64_t FLast = 0; // the count of the last report
    bool FCancelled = false;
    bool FQuiet = false; // set once something was raised through the codec
};

// A compressed container of Source written into Dest (the cipher, mode and info fields set):
// Source is deflated by Stages on this thread, and the deflated bytes are coded and written
// behind it on a helper thread, so the payload never waits on disk. Returns 0, a stage code
// (0x80, 0x104, 0x105, 0x107; a write of the payload is the stage's) or 5 for a failure of the
// container itself, with the detail in Record (the stages' record). Raises what the progress
// handler raises. Any helper thread has ended when it returns or raises; Dest is left for the
// caller to discard on failure.
int WriteCompressedContainer(TContainerFields& Fields, TDeflateStages& Stages, TFileResult& Record,
                             TStream& Source, TStream& Dest);

// Writes one file into one container. A source that is the destination itself is refused with
// CreateFile; the password is wiped when the worker is released.
class TEncryptThread final : public TFileWorker {
  public:
    explicit TEncryptThread(TWorkerOptions Options);
    ~TEncryptThread() override;

  private:
    void Execute() override;
    TContainerFields FFields;
};

// Restores one file from one container; CipherAnnounced and CipherAlgo tell the container's
// method as soon as it has been read.
class TDecryptThread final : public TFileWorker {
  public:
    explicit TDecryptThread(TWorkerOptions Options);
    ~TDecryptThread() override;

  private:
    void Execute() override;
    TContainerFields FFields;
};

// The container fields of an encrypt job for a method value: bits 0-3 the cipher class, bits 4-5
// carried into the mode byte, bit 6 the info block, bit 7 compression.
void SetMethodValue(TContainerFields& Fields, std::int32_t Value);

} // namespace quarzel
