// SPDX-License-Identifier: GPL-3.0-or-later
// The encrypt and decrypt workers: one file into one container, one container back into a file.
#include "container/CipherTools.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "cipher/CryptoUtil.h"
#include "container/Registration.h"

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

// ---- TCodingProgress ----

TCodingProgress::TCodingProgress(TDeflateStages& Stages, TFileAction Action,
                                 const TContainerFields& Fields) noexcept
    : FStages(Stages), FAction(Action), FFields(Fields), FNext(static_cast<std::int64_t>(Stages.BufSize())) {}

void TCodingProgress::ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) {
    // The codec reports once more while it unwinds; nothing is due then.
    if (FQuiet) return;
    if (FStages.UserBreak()) {
        FCancelled = FQuiet = true;
        throw ECodingStopped();
    }
    // A compressed payload's progress comes from its stage, in bytes of the file itself.
    if (FFields.FCompress) return;
    const std::int64_t count = Pos - Min;
    if (count < FNext && !(Pos == Max && count > FLast)) return;
    FLast = count;
    // A damaged size field can put the end near the type's limit.
    const std::int64_t step = static_cast<std::int64_t>(FStages.BufSize());
    FNext = count > INT64_MAX - step ? INT64_MAX : count + step;
    FQuiet = true; // a handler that raises ends the coding, and is not called again
    FStages.DoProgress(FAction, count, false);
    FQuiet = false;
}

// ---- compressed writing ----

int WriteCompressedContainer(TContainerFields& Fields, TDeflateStages& Stages, TFileResult& Record,
                             TStream& Source, TStream& Dest) {
    const auto noteFailure = [&Record](const std::exception& e) {
        Record.Fault = ResourceFaultOf(e);
        Record.Detail = e.what();
        return fcWriteFile;
    };
    std::unique_ptr<TContainerWriter> payload;
    try {
        payload = std::make_unique<TContainerWriter>(Fields, Dest);
    } catch (const std::exception& e) {
        return noteFailure(e);
    }
    // Writing the deflate stream is the stage's writing, whether it fails while deflate runs
    // or when the last pieces go out.
    const int r = Stages.CompressStream(Source, *payload, false);
    if (r != 0) return r; // the helper is stopped and waited for as the writer goes
    try {
        payload->EndPayload();
    } catch (const EWriteError& e) {
        return Stages.StageWriteError(e);
    } catch (const std::exception& e) {
        return noteFailure(e);
    }
    // The size field and the MAC belong to the container.
    try {
        payload->Finish();
    } catch (const std::exception& e) {
        return noteFailure(e);
    }
    return 0;
}

void SetMethodValue(TContainerFields& Fields, std::int32_t Value) {
    const auto v = static_cast<std::uint8_t>(Value & 0xFF);
    Fields.FFileMode = static_cast<std::uint8_t>(v & 0xF0);
    Fields.FCompress = (v & ContainerCompressFlag) != 0;
    Fields.FFileInfo = (v & ContainerInfoFlag) != 0;
    Fields.FCipherClass = &CipherClassOfMethod(v);
}

// ---- TEncryptThread ----

TEncryptThread::TEncryptThread(TWorkerOptions Options) : TFileWorker(TFileJob::Encrypt, std::move(Options)) {
    FFields.FPwd = std::move(FOptions.Password);
    SetMethodValue(FFields, FOptions.MethodValue);
}

TEncryptThread::~TEncryptThread() {
    WaitFor();
}

void TEncryptThread::Execute() {
    bool skip = false;
    if (!OpenSource(skip)) return;
    if (skip) {
        Succeed();
        return;
    }
    if (!CheckDestination()) return;
    const TFileAttr sourceAttr = SourceAttr();
    FFields.FFileTime = SourceFileTime();
    FFields.FAttr = sourceAttr.Attr;
    if (!CreateOutput()) return;

    TStream& source = SourceStream();
    TStream& dest = OutputStream();
    TCodingProgress progress(FStages, acEncrypt, FFields);
    // A source that grows, shrinks or is rewritten while it is read would give a container of
    // neither its old nor its new content: that is a failure, whatever the coding said.
    if (!FFields.FCompress) {
        try {
            WriteContainer(FFields, source, dest, &progress);
        } catch (const std::exception& e) {
            if (progress.Cancelled()) {
                ErrorExit(TFailure::UserBreak);
                return;
            }
            if (FailIfSourceChanged(-1)) return;
            NoteFailure(e);
            ErrorExit(TFailure::WriteFile);
            return;
        }
        if (FailIfSourceChanged(source.Position())) return;
    } else {
        const int r = WriteCompressedContainer(FFields, FStages, FResult, source, dest);
        if (r != fcUserBreak && FailIfSourceChanged(r == 0 ? source.Position() : -1)) return;
        if (r != 0) {
            ErrorExit(FailureOfCode(r));
            return;
        }
    }
    if (!CloseSource()) return;

    // Without the info block the container carries the source's time and exact permissions; with
    // it the container is a new file (its own time, a new file's permissions) and the source's
    // values live inside it.
    const bool ok = FFields.FFileInfo ? FinishOutput(TFileAttr{faArchive, 0, false}, false, 0)
                                      : FinishOutput(sourceAttr, true, FFields.FFileTime);
    if (ok) Succeed();
}

// ---- TDecryptThread ----

TDecryptThread::TDecryptThread(TWorkerOptions Options) : TFileWorker(TFileJob::Decrypt, std::move(Options)) {
    FFields.FPwd = std::move(FOptions.Password);
    FFields.OnCipherName = [this] { Announce(MethodIndexOfCipherName(FFields.FCipherName)); };
}

TDecryptThread::~TDecryptThread() {
    WaitFor();
}

void TDecryptThread::Execute() {
    bool skip = false;
    if (!OpenSource(skip)) return;
    if (skip) {
        Succeed();
        return;
    }
    if (!CheckDestination()) return;
    // The container file's own values; an info block replaces them.
    const TFileAttr containerAttr = SourceAttr();
    FFields.FFileTime = SourceFileTime();
    FFields.FAttr = containerAttr.Attr;
    if (!CreateOutput()) return;

    TStreamingInflateSink sink([this] { return FStages.BeginDecompress(OutputStream(), false); });
    TCodingProgress progress(FStages, acDecrypt, FFields);
    TReadAheadStream source(SourceStream());
    TWriteFailureRecorder output(OutputStream());
    int r = ReadContainer(FFields, source, output, sink, &progress);
    if (r != 0 && progress.Cancelled()) r = fcUserBreak;
    // A write that failed is the output's failure (a full disk, a size limit), not the
    // container's, as in the decompression stage.
    if (r == fcWriteFile && output.Failure()) r = FStages.StageWriteError(*output.Failure());
    if (r != fcUserBreak && FailIfSourceChanged(-1)) return;
    if (r != 0) {
        if (FResult.Detail.empty()) FResult.Detail = FFields.FFailureText;
        NoteCodecFault(FFields.FFault);
        ErrorExit(FailureOfCode(r));
        return;
    }
    if (!CloseSource()) return;

    // With the info block the output gets the stored time and attribute byte (a new file's
    // permissions, read-only when the byte says so); without it the container's time and exact
    // permissions.
    const TFileAttr attr = FFields.FFileInfo ? TFileAttr{FFields.FAttr, 0, false} : containerAttr;
    if (FinishOutput(attr, true, FFields.FFileTime)) Succeed();
}

} // namespace quarzel
