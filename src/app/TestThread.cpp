// SPDX-License-Identifier: GPL-3.0-or-later
// Test-mode worker: a decrypt that discards its output.
#include "app/TestThread.h"

#include <algorithm>

#include "container/Registration.h"

namespace quarzel {

namespace {

// Takes any number of bytes and keeps none; positions and size behave like a file's, so that the
// reader can wipe "its output" after a failure.
class TNullStream final : public TStream {
  public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t Count) override {
        FPos += static_cast<std::int64_t>(Count);
        FSize = std::max(FSize, FPos);
        return Count;
    }
    std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override {
        const std::int64_t base = Origin == SeekOrigin::Beginning ? 0
                                  : Origin == SeekOrigin::Current ? FPos
                                                                  : FSize;
        if (base + Offset < 0) throw EStreamError("Invalid stream position");
        return FPos = base + Offset;
    }
    std::int64_t Size() override { return FSize; }
    void SetSize(std::int64_t NewSize) override {
        FSize = NewSize;
        FPos = std::min(FPos, FSize);
    }

  private:
    std::int64_t FPos = 0;
    std::int64_t FSize = 0;
};

class TCheckInflateSink final : public ICompressedSink {
  public:
    explicit TCheckInflateSink(std::unique_ptr<TDecompressWriter> Writer) : FWriter(std::move(Writer)) {}
    TStream& Target() override { return *FWriter; }
    int Finish(bool macMatched) override { return macMatched ? FWriter->Finish() : 0; }

  private:
    std::unique_ptr<TDecompressWriter> FWriter;
};

} // namespace

TTestThread::TTestThread(TWorkerOptions Options) : TFileWorker(TFileJob::Test, std::move(Options)) {
    FFields.FPwd = std::move(FOptions.Password);
    FFields.OnCipherName = [this] { Announce(MethodIndexOfCipherName(FFields.FCipherName)); };
}

TTestThread::~TTestThread() {
    WaitFor();
}

void TTestThread::Execute() {
    bool skip = false;
    if (!OpenSource(skip, false)) return;
    if (skip) { // vanished since the listing: nothing to check
        Succeed();
        return;
    }
    TNullStream sink;
    TCheckInflateSink inflate(FStages.BeginDecompress(sink, false));
    int r = ReadContainer(FFields, SourceStream(), sink, inflate);
    // A container that changed while it was checked says nothing about what it holds now.
    if (FSource.Changed(-1)) r = fcStageRead;
    if (r == 0) {
        Succeed();
        return;
    }
    if (FResult.Detail.empty()) FResult.Detail = FFields.FFailureText;
    NoteCodecFault(FFields.FFault);
    ErrorExit(FailureOfCode(r));
}

} // namespace quarzel
