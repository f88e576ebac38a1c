// SPDX-License-Identifier: GPL-3.0-or-later
// The two forms of the decompression stage against zlib's own output, at the buffer boundaries
// where a stage has to ask zlib for output it holds back after the last input byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filetransfer/DeflateStages.h"
#include "support/FileFixtures.h"
#include "support/ZlibOracle.h"

namespace quarzel::testing {
namespace {

// The stages on their own.
using TStage = TDeflateStages;

std::vector<std::uint8_t> Bytes(TMemoryStream& m) {
    return {m.Memory(), m.Memory() + m.Size()};
}

TEST(InflateStageTest, WholeOutputOfAValidStreamAtEveryBufferBoundary) {
    struct Case {
        std::size_t size;     // inflated size
        std::int32_t bufSize; // the stage's buffer
        const char* why;
    };
    const Case cases[] = {
        {4096, 4096, "output exactly one buffer"},
        {4102, 4096, "the last match runs over the buffer after zlib has taken the last input byte"},
        {4300, 4096, "a longer run over the boundary"},
        {(1u << 20) + 6, 1 << 20, "the batch's buffer size"},
        {100, 4096, "less than a buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, buffer " + std::to_string(c.bufSize) + ": " + c.why);
        const std::vector<std::uint8_t> plain(c.size, 'x');
        const auto packed = ZlibRawDeflate(plain, Z_DEFAULT_COMPRESSION);
        {
            TStage stage(c.bufSize);
            TMemoryStream source, dest;
            source.WriteBuffer(packed.data(), packed.size());
            source.SetPosition(0);
            EXPECT_EQ(stage.DecompressStream(source, dest, false, static_cast<std::int64_t>(packed.size())),
                      0);
            EXPECT_EQ(dest.Size(), static_cast<std::int64_t>(c.size)) << "reading stage";
            EXPECT_TRUE(Bytes(dest) == plain) << "reading stage";
        }
        {
            TStage stage(c.bufSize);
            TMemoryStream dest;
            auto writer = stage.BeginDecompress(dest, false);
            writer->WriteBuffer(packed.data(), packed.size());
            EXPECT_EQ(writer->Finish(), 0);
            EXPECT_EQ(dest.Size(), static_cast<std::int64_t>(c.size)) << "streaming stage";
            EXPECT_TRUE(Bytes(dest) == plain) << "streaming stage";
        }
    }
}

} // namespace
} // namespace quarzel::testing
