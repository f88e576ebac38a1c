// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the reliability tests.
#include "reliability/Reliability.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/SecureMemory.h"

#if __has_include("container/CipherTools.h")
#include "container/CipherTools.h"
#include "container/Registration.h"
#include "support/WorkerJob.h"
// Selects the real workers below; otherwise stubs with the same signatures take their place, so
// the callers still link.
#define QUARZEL_HAVE_WORKERS 1
#endif

namespace quarzel::testing {

#ifdef QUARZEL_HAVE_WORKERS
bool WorkersAvailable() {
    return true;
}

int EncryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                int CipherAlgo, int BufSize) {
    RegisterEngineClasses();
    TEncryptThread w(WorkerJob(Source, Dest, Password, CipherAlgo, BufSize));
    w.Start();
    w.WaitFor();
    return w.Result().Code();
}

int DecryptFile(const std::string& Source, const std::string& Dest, const std::string& Password,
                int BufSize) {
    RegisterEngineClasses();
    // The caller names no cipher for decryption, so that argument is filled with 0.
    TDecryptThread w(WorkerJob(Source, Dest, Password, 0, BufSize));
    w.Start();
    w.WaitFor();
    // The reference points into the worker, so it is read only after WaitFor and while w is alive.
    const TFileResult& r = w.Result();
    if (std::getenv("QUARZEL_TEST_VERBOSE") && !r.Ok())
        std::fprintf(stderr, "decrypt %s: 0x%x %s\n", Source.c_str(), static_cast<unsigned>(r.Code()),
                     r.Detail.c_str());
    return r.Code();
}
#else
// The workers are not in this tree yet; the tests that need them skip.
bool WorkersAvailable() {
    return false;
}
int EncryptFile(const std::string&, const std::string&, const std::string&, int, int) {
    return -1;
}
int DecryptFile(const std::string&, const std::string&, const std::string&, int) {
    return -1;
}
#endif

// The lowest byte comes first: 34 12 in hex reads as 0x1234. n may be at most 8, and reading past
// the end throws through at().
std::uint64_t ReadLE(const std::vector<std::uint8_t>& c, std::size_t at, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(c.at(at + i)) << (8 * i);
    return v;
}

// Stores only the low n bytes of v: 0x1234 with n = 1 writes 34.
void WriteLE(std::vector<std::uint8_t>& c, std::size_t at, std::size_t n, std::uint64_t v) {
    for (std::size_t i = 0; i < n; ++i)
        c.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// With a 16-byte salt, Info set, 100 bytes of data and a 20-byte MAC, InfoAt is 26, SizeAt 35,
// PayloadAt 43, MacLenAt 143 and End 164.
ContainerLayout ContainerLayout::Parse(const std::vector<std::uint8_t>& c) {
    ContainerLayout L;
    const std::uint8_t mode = c.at(4);
    L.Info = (mode & 0x40) != 0;
    L.Compressed = (mode & 0x80) != 0;
    L.SaltLen = c.at(9);
    std::size_t at = 10 + L.SaltLen;
    if (L.Info) {
        L.InfoAt = at;
        at += 9;
    }
    L.SizeAt = at;
    L.DataSize = static_cast<std::int64_t>(ReadLE(c, at, 8));
    L.PayloadAt = at + 8;
    L.MacLenAt = L.PayloadAt + static_cast<std::size_t>(L.DataSize);
    L.MacLen = c.at(L.MacLenAt);
    L.End = L.MacLenAt + 1 + L.MacLen;
    // The fields must fill the container exactly, so even one trailing byte is rejected.
    if (L.End != c.size()) throw std::runtime_error("not a well-formed container");
    return L;
}

const char* CipherLabel(int cipher) {
    static const char* names[] = {"AES", "Blowfish", "TripleDES", "Twofish"};
    // The mask drops the flag bits, so a whole method value works too: 0xC1 gives index 1,
    // Blowfish.
    return names[cipher & 3];
}

} // namespace quarzel::testing
