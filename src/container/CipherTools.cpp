// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypt and decrypt workers: one file into one container, one container back into a file.
#include "container/CipherTools.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "cipher/CryptoUtil.h"
#include "container/Registration.h"
#include "env/Translate.h"
#include "filetransfer/FolderMessages.h"
#include "filetransfer/PublishGate.h"
#include "platform/QuoteName.h"

namespace quarzel {

namespace {

// The output stream of the decrypt worker, recording what its writes raised: the codec turns
// every exception into its own failure, and a full disk must still be told as one.
class TWriteFailureRecorder final : public TStream {
  public:
    explicit TWriteFailureRecorder(TStream& Inner) : FInner(Inner) {}
    std::size_t Read(void* Buffer, std::size_t Count) override { return FInner.Read(Buffer, Count); }
    std::size_t Write(const void* Buffer, std::size_t Count) override {
        try {
            return FInner.Write(Buffer, Count);
        } catch (const EWriteError& e) {
            if (!FFailure) FFailure = e;
            throw;
        }
    }
    std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override { return FInner.Seek(Offset, Origin); }
    std::int64_t Size() override { return FInner.Size(); }
    void SetSize(std::int64_t NewSize) override { FInner.SetSize(NewSize); }
    // Stream coding writes into a file in large pieces (behind a helper thread where that pays);
    // hiding the file behind this wrapper sent 1 GiB through 8 KiB writes, three times as slow.
    bool IsDescriptorBacked() const noexcept override { return FInner.IsDescriptorBacked(); }
    const std::optional<EWriteError>& Failure() const noexcept { return FFailure; }

  private:
    TStream& FInner;
    std::optional<EWriteError> FFailure;
};

// The compressed payload of a container, inflated into the temporary output while it is being
// decoded. When the MAC does not match, what was inflated is discarded with the output. The
// stage (and the transfer buffer it fills) is set up only for a container that is compressed.
class TStreamingInflateSink final : public ICompressedSink {
  public:
    using TBegin = std::function<std::unique_ptr<TDecompressWriter>()>;
    explicit TStreamingInflateSink(TBegin Begin) : FBegin(std::move(Begin)) {}
    TStream& Target() override {
        if (!FWriter) FWriter = FBegin();
        return *FWriter;
    }
    int Finish(bool macMatched) override { return macMatched && FWriter ? FWriter->Finish() : 0; }

  private:
    TBegin FBegin;
    std::unique_ptr<TDecompressWriter> FWriter;
};

// A container read through a small buffer: its header comes in fields of a few bytes, and a
// small file then takes one read instead of ten. Reads as large as the buffer go straight
// through. It holds only container bytes, nothing secret.
class TReadAheadStream final : public TStream {
  public:
    explicit TReadAheadStream(TStream& Inner) : FInner(Inner) {}

    std::size_t Read(void* Buffer, std::size_t Count) override {
        auto* out = static_cast<std::uint8_t*>(Buffer);
        std::size_t done = 0;
        while (done < Count) {
            if (FPos == FLen) {
                if (Count - done >= sizeof FBuf) return done + FInner.Read(out + done, Count - done);
                FPos = 0;
                FLen = FInner.Read(FBuf, sizeof FBuf);
                if (FLen == 0) break;
            }
            const std::size_t n = std::min(Count - done, FLen - FPos);
            std::memcpy(out + done, FBuf + FPos, n);
            FPos += n;
            done += n;
        }
        return done;
    }
    std::size_t Write(const void*, std::size_t) override { throw EWriteError("Stream write error"); }
    // The reader only asks where it is.
    std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override {
        const std::int64_t current = FInner.Position() - static_cast<std::int64_t>(FLen - FPos);
        const std::int64_t target = Origin == SeekOrigin::Beginning ? Offset : current + Offset;
        if (Origin == SeekOrigin::End || target != current) throw EStreamError("Stream seek error");
        return current;
    }
    std::int64_t Size() override { return FInner.Size(); }
    void SetSize(std::int64_t) override { throw EStreamError("Stream size error"); }

  private:
    TStream& FInner;
    std::uint8_t FBuf[4096];
    std::size_t FPos = 0, FLen = 0;
};

} // namespace

// ---- TCryptThread::TCodingProgress ----

TCryptThread::TCodingProgress::TCodingProgress(TCryptThread& Owner, TFileAction Action) noexcept
    : FOwner(Owner), FAction(Action), FNext(static_cast<std::int64_t>(Owner.FBufSize)) {}

void TCryptThread::TCodingProgress::ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) {
    // The codec reports once more while it unwinds; nothing is due then.
    if (FQuiet) return;
    if (FOwner.UserBreak()) {
        FCancelled = FQuiet = true;
        throw ECodingStopped();
    }
    // A compressed payload's progress comes from its stage, in bytes of the file itself.
    if (FOwner.FCompress) return;
    const std::int64_t count = Pos - Min;
    if (count < FNext && !(Pos == Max && count > FLast)) return;
    FLast = count;
    // A damaged size field can put the end near the type's limit.
    const std::int64_t step = static_cast<std::int64_t>(FOwner.FBufSize);
    FNext = count > INT64_MAX - step ? INT64_MAX : count + step;
    FQuiet = true; // a handler that raises ends the coding, and is not called again
    FOwner.DoProgress(FAction, count, false);
    FQuiet = false;
}

// ---- TCryptThread ----

TCryptThread::TCryptThread(const std::string& ASourceName, const std::string& ADestName,
                           const SecureBytes& Password, bool ASuspend, std::int32_t ABufSize,
                           TThreadPriority APriority)
    : TCryptThread(TDeferStart{}, ASourceName, ADestName, Password, ABufSize, APriority) {
    if (!ASuspend) Start();
}

TCryptThread::TCryptThread(TDeferStart, const std::string& ASourceName, const std::string& ADestName,
                           const SecureBytes& Password, std::int32_t ABufSize, TThreadPriority APriority)
    : TGZipThread(TDeferStart{}, ASourceName, ADestName, nullptr, ABufSize, APriority) {
    FPwd = Password;
    FCompress = false;
    FFileInfo = false;
    FAttr = 0;
    FErrFlag = 0;
}

TCryptThread::~TCryptThread() {
    WaitFor();
    WipeString(FPwd);
}

void TCryptThread::Execute() {
    SetDone();
}

void TCryptThread::ErrorExit(std::int32_t Code) {
    FError = Code | FErrFlag;
    ReleaseStreams();
    FOutput.Discard();
    SetDone();
}

void TCryptThread::RunGuarded(void (TCryptThread::*Body)()) {
    try {
        (this->*Body)();
        return;
    } catch (const std::exception& e) {
        NoteFailure(e);
    } catch (...) {
    }
    // Nothing that escaped a step may leave the worker without an end: the output goes, and a
    // failure code stands.
    if (!Done()) ErrorExit(fcWriteFile);
}

bool TCryptThread::CheckDestination() {
    // Writing the output would replace the source itself: refused before anything is coded when
    // the names say so (a decrypted name without extension); a link or a second name of the same
    // file is refused when the output is to be put in place (see CreateOutput).
    if (DestName != SourceName) return true;
    ErrorExit(fcCreateFile);
    return false;
}

void TCryptThread::ReadSourceTimeAndAttr() {
    FFileTime = FileWriteTimeOf(OpenedSourceStat()).Value();
    FAttrFull = FileAttrOf(OpenedSourceStat(), SourceName);
    FAttr = FAttrFull.Attr;
}

bool TCryptThread::OpenSource(bool& Skip) {
    Skip = DestName.empty();
    if (Skip || OpenSourceFile()) return true;
    Skip = SourceMissing();
    if (Skip) return true;
    ErrorExit(fcOpenFile);
    return false;
}

bool TCryptThread::CreateOutput() {
    // The destination is looked at only when the new file cannot take its name: usually it is
    // a new name, and linking the file under it says so without a look-up first.
    FOutput.SetSource(OpenedSourceStat());
    if (FGate != nullptr) FOutput.SetGate(FGate, SourceName);
    const int err = FOutputFolder ? FOutput.Create(FOutputFolder, FOutputBase, DestName,
                                                   TSafeOutputFile::TLookup::AtPublish)
                                  : FOutput.Create(DestName, TSafeOutputFile::TLookup::AtPublish);
    if (err == 0) return true;
    OutputFailure(err);
    return false;
}

void TCryptThread::OutputFailure(int Err) {
    FSysError = static_cast<std::uint32_t>(Err);
    FSysErrMsg =
        Err == EINVAL || Err == EILSEQ ? CreateNameMessage(FOutput.TargetName(), Err) : SysErrorMessage(Err);
    if (!FOutput.TakenBy().empty())
        FSysErrMsg = SameOutputMessage(FOutput.TakenBy(), SourceName, FOutput.TargetName());
    if (FOutput.WouldReplaceSource()) {
        FSysError = 0;
        FSysErrMsg.clear();
    }
    if (FOutput.NotRegularTarget())
        FSysErrMsg = SafeFormat(gettext("\"%s\" is not a regular file and is not replaced."),
                                {QuoteName(FOutput.TargetName())});
    if (!FOutput.RefusedLink().empty()) FSysErrMsg = RefusedLinkMessage(FOutput.RefusedLink());
    ErrorExit(fcCreateFile);
}

bool TCryptThread::FailIfSourceChanged(std::int64_t Consumed) {
    if (!SourceChanged(Consumed)) return false;
    ErrorExit(fcStageRead);
    return true;
}

bool TCryptThread::CloseSource() {
    try {
        if (sSource) sSource->Close();
        sSource.reset();
        return true;
    } catch (const EStreamError& e) {
        NoteFailure(e);
    }
    ErrorExit(fcCloseFile);
    return false;
}

bool TCryptThread::FinishOutput(const TFileAttr& Attr, bool SetTime) {
    // A stored time the file system cannot hold is left out, with a note; the file itself is fine.
    int err = SetTime ? FOutput.SetWriteTimeIfHeld(FILETIME::FromValue(FFileTime), FDateNotSet) : 0;
    if (err == 0) err = FOutput.SetAttr(Attr);
    if (err != 0) {
        FSysError = static_cast<std::uint32_t>(err);
        ErrorExit(fcSetAttributes);
        return false;
    }
    // A cancelled worker releases nothing, also when its last stage had already ended.
    if (UserBreak()) {
        ErrorExit(fcUserBreak);
        return false;
    }
    err = FOutput.FlushAndClose();
    if (err != 0) {
        FSysError = static_cast<std::uint32_t>(err);
        ErrorExit(fcCloseFile);
        return false;
    }
    err = FOutput.Publish();
    if (err != 0) {
        OutputFailure(err);
        return false;
    }
    return true;
}

int TCryptThread::WriteCompressedContainer(TStream& Source, TStream& Dest) {
    std::unique_ptr<TContainerWriter> payload;
    try {
        TContainerFields& fields = *this;
        payload = std::make_unique<TContainerWriter>(fields, Dest);
    } catch (const std::exception& e) {
        NoteFailure(e);
        return fcWriteFile;
    }
    // Writing the deflate stream is the stage's writing, whether it fails while deflate runs
    // or when the last pieces go out.
    int r = CompressStream(Source, *payload, false);
    if (r != 0) return r; // the helper is stopped and waited for as the writer goes
    try {
        payload->EndPayload();
    } catch (const EWriteError& e) {
        return StageWriteError(e);
    } catch (const std::exception& e) {
        NoteFailure(e);
        return fcWriteFile;
    }
    // The size field and the MAC belong to the container.
    try {
        payload->Finish();
    } catch (const std::exception& e) {
        NoteFailure(e);
        return fcWriteFile;
    }
    return 0;
}

// ---- TEncryptThread ----

TEncryptThread::TEncryptThread(const std::string& ASourceName, const std::string& ADestName,
                               const SecureBytes& Password, std::int32_t ACipherAlgo, bool ASuspend,
                               std::int32_t ABufSize, TThreadPriority APriority)
    : TCryptThread(TDeferStart{}, ASourceName, ADestName, Password, ABufSize, APriority) {
    SetCipherAlgo(ACipherAlgo);
    FErrFlag = fcActionEncrypt;
    if (!ASuspend) Start();
}

TEncryptThread::~TEncryptThread() {
    WaitFor();
}

void TEncryptThread::SetCipherAlgo(std::int32_t Value) {
    const auto v = static_cast<std::uint8_t>(Value & 0xFF);
    FFileMode = static_cast<std::uint8_t>(v & 0xF0);
    FCompress = (v & ContainerCompressFlag) != 0;
    FFileInfo = (v & ContainerInfoFlag) != 0;
    FCipherClass = &CipherClassOfMethod(v);
}

void TEncryptThread::Execute() {
    RunGuarded(static_cast<void (TCryptThread::*)()>(&TEncryptThread::Body));
}

void TEncryptThread::Body() {
    bool skip = false;
    if (!OpenSource(skip)) return;
    if (skip) {
        SetDone();
        return;
    }
    if (!CheckDestination()) return;
    ReadSourceTimeAndAttr();
    if (!CreateOutput()) return;

    TStream& dest = FOutput.Stream();
    TCodingProgress progress(*this, acEncrypt);
    // A source that grows, shrinks or is rewritten while it is read would give a container of
    // neither its old nor its new content: that is a failure, whatever the coding said.
    if (!FCompress) {
        try {
            WriteContainer(*this, *sSource, dest, &progress);
        } catch (const std::exception& e) {
            if (progress.Cancelled()) {
                ErrorExit(fcUserBreak);
                return;
            }
            if (FailIfSourceChanged(-1)) return;
            NoteFailure(e);
            ErrorExit(fcWriteFile);
            return;
        }
        if (FailIfSourceChanged(sSource->Position())) return;
    } else {
        const int r = WriteCompressedContainer(*sSource, dest);
        if (r != fcUserBreak && FailIfSourceChanged(r == 0 ? sSource->Position() : -1)) return;
        if (r != 0) {
            ErrorExit(r);
            return;
        }
    }
    if (!CloseSource()) return;

    // Without the info block the container carries the source's time and exact permissions; with
    // it the container is a new file (its own time, a new file's permissions) and the source's
    // values live inside it.
    const bool ok =
        FFileInfo ? FinishOutput(TFileAttr{faArchive, 0, false}, false) : FinishOutput(FAttrFull, true);
    if (ok) SetDone();
}

// ---- TDecryptThread ----

TDecryptThread::TDecryptThread(const std::string& ASourceName, const std::string& ADestName,
                               const SecureBytes& Password, bool ASuspend, std::int32_t ABufSize,
                               TThreadPriority APriority)
    : TCryptThread(TDeferStart{}, ASourceName, ADestName, Password, ABufSize, APriority) {
    FCipherName.clear();
    FErrFlag = fcActionDecrypt;
    OnCipherName = [this] { Announce(); };
    if (!ASuspend) Start();
}

TDecryptThread::~TDecryptThread() {
    WaitFor();
}

void TDecryptThread::Announce() {
    if (!CipherAnnounced()) PublishFlag(FCipherAnnounced);
}

bool TDecryptThread::WaitForCipherAnnounced(std::chrono::milliseconds Timeout) {
    return WaitUntil(Timeout, [this] { return CipherAnnounced() || Done(); });
}

int TDecryptThread::CipherAlgo() const {
    // FCipherName is only read once it has been published.
    if (!CipherAnnounced()) return -1;
    return MethodIndexOfCipherName(FCipherName);
}

void TDecryptThread::ErrorExit(std::int32_t Code) {
    FError = Code | FErrFlag;
    ReleaseStreams();
    FOutput.Discard();
    Announce();
    SetDone();
}

void TDecryptThread::Execute() {
    RunGuarded(static_cast<void (TCryptThread::*)()>(&TDecryptThread::Body));
}

void TDecryptThread::Body() {
    bool skip = false;
    if (!OpenSource(skip)) return;
    if (skip) {
        Announce();
        SetDone();
        return;
    }
    if (!CheckDestination()) return;
    // The container file's own values; an info block replaces them.
    ReadSourceTimeAndAttr();
    if (!CreateOutput()) return;

    TStreamingInflateSink sink([this] { return BeginDecompress(FOutput.Stream(), false); });
    TCodingProgress progress(*this, acDecrypt);
    TReadAheadStream source(*sSource);
    TWriteFailureRecorder output(FOutput.Stream());
    int r = ReadContainer(*this, source, output, sink, &progress);
    if (r != 0 && progress.Cancelled()) r = fcUserBreak;
    // A write that failed is the output's failure (a full disk, a size limit), not the
    // container's, as in the decompression stage.
    if (r == fcWriteFile && output.Failure()) r = StageWriteError(*output.Failure());
    if (r != fcUserBreak && FailIfSourceChanged(-1)) return;
    if (r != 0) {
        if (FSysErrMsg.empty()) FSysErrMsg = FFailureText;
        ErrorExit(r);
        return;
    }
    if (!CloseSource()) return;

    // With the info block the output gets the stored time and attribute byte (a new file's
    // permissions, read-only when the byte says so); without it the container's time and exact
    // permissions.
    const TFileAttr attr = FFileInfo ? TFileAttr{FAttr, 0, false} : FAttrFull;
    if (!FinishOutput(attr, true)) return;
    Announce();
    SetDone();
}

} // namespace quarzel
