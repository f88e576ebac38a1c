// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the Blowfish, Twofish and DES tests: direct access to the block operations, and
// OpenSSL (with its legacy provider) and libgcrypt as independent oracles.
#pragma once

#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "cipher/CryptoCipher.h"
#include "VectorFile.h"

namespace quarzel::test {

// A cipher class with its block operations and private state opened up for tests.
template <class C> class BlockAccess : public C {
  public:
    using C::DecodeBlock;
    using C::EncodeBlock;
    using C::User;

    explicit BlockAccess(const Bytes& key) { SetKey(key); }
    void SetKey(const Bytes& key) {
        this->Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr, 0, 0xFF);
    }
    std::int32_t Block() const { return C::Context().BlockSize; }

    // Each block coded by itself (ECB), in place or from a separate source.
    Bytes Encrypt(const Bytes& in, bool inPlace = true) { return Code(in, inPlace, true); }
    Bytes Decrypt(const Bytes& in, bool inPlace = true) { return Code(in, inPlace, false); }

  private:
    Bytes Code(const Bytes& in, bool inPlace, bool encrypt) {
        const auto b = static_cast<std::size_t>(Block());
        if (in.size() % b != 0) throw std::invalid_argument("not a whole number of blocks");
        Bytes out = inPlace ? in : Bytes(in.size());
        for (std::size_t i = 0; i < in.size(); i += b) {
            const std::uint8_t* src = inPlace ? out.data() + i : in.data() + i;
            if (encrypt)
                EncodeBlock(src, out.data() + i, Block());
            else
                DecodeBlock(src, out.data() + i, Block());
        }
        return out;
    }
};

// OpenSSL with the default and the legacy provider (DES and Blowfish live in the latter).
// The providers stay loaded for the life of the test program (kept reachable on purpose).
inline void LoadOpenSslLegacy() {
    static OSSL_PROVIDER* const defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* const legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    if (defaultProvider == nullptr || legacyProvider == nullptr)
        throw std::runtime_error("OpenSSL legacy provider not available");
}

// One-shot OpenSSL run without padding, with a key length set explicitly (Blowfish takes any).
inline Bytes OsslCrypt(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& in,
                       bool encrypt) {
    LoadOpenSslLegacy();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    if (cipher == nullptr) throw std::runtime_error("OpenSSL has no " + name);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    Bytes out(in.size() + 32);
    int len = 0, fin = 0;
    const int enc = encrypt ? 1 : 0;
    const bool ok =
        EVP_CipherInit_ex2(ctx.get(), cipher, nullptr, nullptr, enc, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size())) == 1 &&
        EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc, nullptr) ==
            1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), out.data() + len, &fin) == 1;
    EVP_CIPHER_free(cipher);
    if (!ok) throw std::runtime_error("OpenSSL " + name + " failed");
    out.resize(static_cast<std::size_t>(len + fin));
    return out;
}

// Twofish ECB with libgcrypt; key of 16, 24 or 32 bytes.
inline Bytes GcryTwofish(const Bytes& key, const Bytes& in, bool encrypt) {
    static const bool ready = [] {
        if (gcry_check_version(nullptr) == nullptr) return false;
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    if (!ready) throw std::runtime_error("libgcrypt not usable");
    gcry_cipher_hd_t h = nullptr;
    const int algo = key.size() == 16 ? GCRY_CIPHER_TWOFISH128 : GCRY_CIPHER_TWOFISH;
    if (gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_ECB, 0) != 0)
        throw std::runtime_error("gcry_cipher_open");
    Bytes out(in.size());
    gcry_error_t err = gcry_cipher_setkey(h, key.data(), key.size());
    if (err == 0)
        err = encrypt ? gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size())
                      : gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size());
    gcry_cipher_close(h);
    if (err != 0) throw std::runtime_error(std::string("libgcrypt Twofish: ") + gcry_strerror(err));
    return out;
}

inline Bytes Repeat(std::uint8_t value, std::size_t n) {
    return Bytes(n, value);
}

} // namespace quarzel::test
