// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypt and decrypt workers: one file into one container, one container back into a file.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "cipher/CryptoCipher.h"
#include "container/Container.h"
#include "filetransfer/ExtFileTools.h"
#include "filetransfer/SafeOutput.h"
#include "platform/FileUtils.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// Common base of the two workers: the password and the codec's fields, and the common end of
// every failing path.
//
// Outputs are never written under their real name while the work runs: a worker writes a
// temporary file in the destination's folder and renames it over the destination only when the
// whole job succeeded, so a failure (wrong password, damaged container, full disk, cancel, a
// kill) leaves an existing destination exactly as it was and no partial file under a real
// name. A source that is the destination itself is refused with code 1. The password is wiped
// when the worker is released.
class TCryptThread : public TGZipThread, protected TContainerFields {
  public:
    TCryptThread(const std::string& ASourceName, const std::string& ADestName, const SecureBytes& Password,
                 bool ASuspend, std::int32_t ABufSize, TThreadPriority APriority = tpNormal);
    ~TCryptThread() override;

    // What the codec found wrong with a container that could not be read; read after Done.
    TFileFault Fault() const noexcept { return FFault; }
    // The output's time was not set: the file system cannot hold the stored one. Read after Done.
    bool DateNotSet() const noexcept { return FDateNotSet; }
    // The output is the name Name in a folder the batch holds open, published through the run's
    // gate (nullptr: none). Without it, the folder of the destination name is opened under the
    // link rule. Set before start.
    void SetOutputAt(std::shared_ptr<const TFolderHandle> Folder, std::string Name, TPublishGate* Gate) {
        FOutputFolder = std::move(Folder);
        FOutputBase = std::move(Name);
        FGate = Gate;
    }

  protected:
    TCryptThread(TDeferStart, const std::string& ASourceName, const std::string& ADestName,
                 const SecureBytes& Password, std::int32_t ABufSize, TThreadPriority APriority);

    // The base worker's own body only ends.
    void Execute() override;
    // FError := Code | FErrFlag, every stream closed, the temporary output removed, Done set.
    virtual void ErrorExit(std::int32_t Code);

    // Runs a body and turns anything it lets escape (out of memory, an unexpected exception)
    // into ErrorExit with a failure code.
    void RunGuarded(void (TCryptThread::*Body)());
    // The common steps. Each returns false after it has called ErrorExit.
    // sSource, or 2; Skip (and nothing opened) without a destination name or when the source
    // has gone since the listing.
    bool OpenSource(bool& Skip);
    bool CheckDestination(); // 1 when it is the source itself
    bool CreateOutput();     // FOutput, or 1
    // ErrorExit with 1 after FOutput's Create or Publish failed with Err, with the detail.
    void OutputFailure(int Err);
    bool CloseSource(); // or 3
    // Fails with fcStageRead when the source changed while it was read (see SourceChanged).
    bool FailIfSourceChanged(std::int64_t Consumed);
    bool FinishOutput(const TFileAttr& Attr, bool SetTime); // 6, 3, 1 or 0x80
    // Time, attributes and permissions of the opened source (from its descriptor's status).
    void ReadSourceTimeAndAttr();
    // A compressed container of Source written into Dest (the cipher, mode and info fields set):
    // Source is deflated on this thread, and the deflated bytes are coded and written behind it
    // on a helper thread, so the payload never waits on disk. Returns 0, a compression-stage
    // code (0x80, 0x104, 0x105, 0x107; a write of the payload is the stage's) or 5 for a
    // failure of the container itself, with the detail in SysErrorMsg. Raises what the progress
    // handler raises. Any helper thread has ended when it returns or raises; Dest is left for
    // the caller to discard on failure.
    int WriteCompressedContainer(TStream& Source, TStream& Dest);

    // Told by the codec where it stands, once per coded chunk. After a cancel it stops the
    // coding at the next chunk by raising (Cancelled then holds). For a payload that is not
    // compressed it hands the bytes coded so far to the progress handler, with Action, once per
    // transfer buffer's worth and at the end; a compressed payload's stage reports its own.
    class TCodingProgress final : public ICryptoProgress {
      public:
        TCodingProgress(TCryptThread& Owner, TFileAction Action) noexcept;
        void ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) override;
        bool Cancelled() const noexcept { return FCancelled; }

      private:
        TCryptThread& FOwner;
        TFileAction FAction;
        std::int64_t FNext;     // the count at which the next report is due
        std::int64_t FLast = 0; // the count of the last report
        bool FCancelled = false;
        bool FQuiet = false; // set once something was raised through the codec
    };

    TFileAttr FAttrFull;      // FAttr with the permission bits beside it
    TSafeOutputFile FOutput;  // the temporary output
    bool FDateNotSet = false; // the stored time was not applied: the file system cannot hold it
    std::shared_ptr<const TFolderHandle> FOutputFolder;
    std::string FOutputBase;
    TPublishGate* FGate = nullptr;
};

class TEncryptThread final : public TCryptThread {
  public:
    TEncryptThread(const std::string& ASourceName, const std::string& ADestName, const SecureBytes& Password,
                   std::int32_t ACipherAlgo, bool ASuspend, std::int32_t ABufSize,
                   TThreadPriority APriority = tpNormal);
    ~TEncryptThread() override;

    // The method value: bits 0-3 the cipher class, bits 4-5 carried into the mode byte, bit 6 the
    // info block, bit 7 compression. Set before the worker starts.
    void SetCipherAlgo(std::int32_t Value);

  protected:
    void Execute() override;

  private:
    void Body();
};

class TDecryptThread final : public TCryptThread {
  public:
    TDecryptThread(const std::string& ASourceName, const std::string& ADestName, const SecureBytes& Password,
                   bool ASuspend, std::int32_t ABufSize, TThreadPriority APriority = tpNormal);
    ~TDecryptThread() override;

    // True once the cipher name is final: the container's cipher has been resolved, or the
    // worker ended without resolving one (acquire).
    bool CipherAnnounced() const noexcept { return FCipherAnnounced.load(std::memory_order_acquire); }
    // Waits until CipherAnnounced or Done; true once either holds.
    bool WaitForCipherAnnounced(std::chrono::milliseconds Timeout);
    // Index of the container's cipher: 0 AES, 1 Blowfish, 2 Triple-DES, 3 Twofish; -1 before
    // CipherAnnounced and for any other name.
    int CipherAlgo() const;

  protected:
    void Execute() override;
    void ErrorExit(std::int32_t Code) override;

  private:
    void Body();
    void Announce();
    std::atomic<bool> FCipherAnnounced{false};
};

} // namespace quarzel
