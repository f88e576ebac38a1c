// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the decompression stage of the workers against zlib itself. Both forms (the
// stream the decrypt worker writes the decoded payload into, fed in pieces of random size, and
// the stage that reads a whole stream) must give zlib's output and CRC for a valid or cut-short
// raw deflate stream, and "Could not read from file" (0x104) with no more than zlib's output
// for a damaged one.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "filetransfer/DeflateStages.h"
#include "FuzzSupport.h"

using namespace quarzel;
using namespace quarzel::fuzz;

namespace {

struct TExpected {
    std::vector<std::uint8_t> Out;
    bool DataError = false;
};

// zlib's raw inflate over the whole input: stops at the end of the deflate stream, at a data
// error, or where the input runs out.
TExpected Oracle(const std::uint8_t* data, std::size_t size) {
    TExpected e;
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) Fail("zlib cannot start");
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::uint8_t buf[16384];
    for (;;) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        const int r = inflate(&z, Z_NO_FLUSH);
        e.Out.insert(e.Out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (r == Z_STREAM_END) break;
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR) {
            e.DataError = true;
            break;
        }
        if (r == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) break; // input used up
    }
    inflateEnd(&z);
    return e;
}

// The stages on their own, with a small buffer so that long outputs cross it often.
class TStage final : public TDeflateStages {
  public:
    TStage() : TDeflateStages(4096) {}
};

void Compare(const TExpected& e, int code, const std::vector<std::uint8_t>& out, const TStage& stage,
             const char* form) {
    if (std::getenv("QUARZEL_FUZZ_VERBOSE"))
        std::fprintf(stderr, "%s: zlib %zu bytes%s; stage code 0x%x, %zu bytes\n", form, e.Out.size(),
                     e.DataError ? " then a data error" : "", static_cast<unsigned>(code), out.size());
    if (e.DataError) {
        Check(code == 0x104, form);
        Check(out.size() <= e.Out.size() && std::equal(out.begin(), out.end(), e.Out.begin()), form);
        return;
    }
    Check(code == 0, form);
    Check(out == e.Out, form);
    Check(stage.Crc() == crc32(0, out.data(), static_cast<uInt>(out.size())), form);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned seed = data[0];
    ++data;
    --size;
    const TExpected e = Oracle(data, size);

    { // fed in pieces, as the cipher's stream coding hands over its chunks
        TStage stage;
        TPlainMemoryStream dest;
        auto writer = stage.BeginDecompress(dest, false);
        std::mt19937 rng(seed);
        std::size_t at = 0;
        while (at < size) {
            const std::size_t n = std::min<std::size_t>(size - at, 1 + rng() % 9000);
            writer->WriteBuffer(data + at, n);
            at += n;
        }
        const int code = writer->Finish();
        Compare(e, code, dest.Data, stage, "the streaming stage differs from zlib");
    }
    { // the whole stream read by the stage
        TStage stage;
        TPlainMemoryStream source(data, size), dest;
        const int code = stage.DecompressStream(source, dest, false, static_cast<std::int64_t>(size));
        Compare(e, code, dest.Data, stage, "the reading stage differs from zlib");
    }
    return 0;
}
