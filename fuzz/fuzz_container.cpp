// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the container reader of the decrypt worker over memory streams, with the worker's
// own inflating sink, under the password the seed containers were made with. Whatever the
// bytes, the reader ends with one of its result codes, never raises, and a result of 5 leaves the
// destination wiped.
#include <cstdint>
#include <memory>

#include "container/Container.h"
#include "container/Registration.h"
#include "filetransfer/DeflateStages.h"
#include "FuzzSupport.h"

using namespace quarzel;
using namespace quarzel::fuzz;

namespace {

const char kPassword[] = "quarzel-fuzz"; // scripts/make-seeds.sh encrypts with it

// The decrypt worker's decompression stage without a thread or files: the stages on their own,
// lending their buffer and inflating writer to the reader.
class TMemoryDecrypt final {
  public:
    int Read(const std::uint8_t* data, std::size_t size, TPlainMemoryStream& Dest) {
        TPlainMemoryStream source(data, size);
        TContainerFields fields;
        fields.FPwd = ToSecureBytes(kPassword);
        bool announced = false;
        fields.OnCipherName = [&] { announced = true; };
        TSink sink(FStages.BeginDecompress(Dest, false));
        const int r = ReadContainer(fields, source, Dest, sink);
        Check(!announced || !fields.FCipherName.empty(), "the cipher was announced without a name");
        Check(MethodIndexOfCipherName(fields.FCipherName) >= 0 || !announced,
              "an unregistered cipher was created");
        return r;
    }

  private:
    // The same sink as the worker's: inflation runs while the payload is decoded, and its
    // result counts only when the MAC matched.
    class TSink final : public ICompressedSink {
      public:
        explicit TSink(std::unique_ptr<TDecompressWriter> W) : FWriter(std::move(W)) {}
        TStream& Target() override { return *FWriter; }
        int Finish(bool macMatched) override { return macMatched ? FWriter->Finish() : 0; }

      private:
        std::unique_ptr<TDecompressWriter> FWriter;
    };
    TDeflateStages FStages{64 * 1024};
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterEngineClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TMemoryDecrypt reader; // one buffer for the whole run
    TPlainMemoryStream dest;
    const int r = reader.Read(data, size, dest);
    switch (r) {
    case 0:
    case 5:
    case 11:
    case 0x80:
    case 0x104:
    case 0x105:
    case 0x107:
        break;
    default:
        Fail("the reader returned a code outside its table");
    }
    if (r == 5)
        for (const std::uint8_t b : dest.Data)
            Check(b == 0, "a failed read left decoded bytes");
    return 0;
}
