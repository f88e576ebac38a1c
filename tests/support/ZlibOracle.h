// SPDX-License-Identifier: GPL-3.0-or-later
// zlib as the tests' reference for raw deflate (window bits -15, memory level 8).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include <zlib.h>

namespace quarzel::testing {

// One zlib call over all of in with the stages' parameters: the reference bytes.
inline std::vector<std::uint8_t> ZlibRawDeflate(const std::vector<std::uint8_t>& in,
                                                int level = Z_DEFAULT_COMPRESSION) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Inflates a complete raw-deflate stream of at most expected bytes; a stream that does not end
// properly fails the test.
inline std::vector<std::uint8_t> ZlibRawInflate(const std::vector<std::uint8_t>& in, std::size_t expected) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    std::vector<std::uint8_t> out(expected + 1);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

} // namespace quarzel::testing
