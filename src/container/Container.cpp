// The .cry codec: WriteContainer and ReadContainer.
#include "container/Container.h"

#include <memory>

#include "cipher/CryptoCipher.h"
#include "cipher/CryptoHash.h"
#include "container/ContainerTestSeam.h"

namespace quarzel {

namespace {

constexpr std::int32_t SaltSize = 16;
constexpr std::uint8_t InfoFlag = 0x40;
constexpr std::uint8_t CompressFlag = 0x80;

constexpr int ResultMacMismatch = 11;
constexpr int ResultReadFailed = 5;

thread_local const SecureBytes* fixedSalt = nullptr;

void WriteLE(TStream& s, std::uint64_t value, int bytes) {
    std::uint8_t b[8];
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    s.WriteBuffer(b, static_cast<std::size_t>(bytes));
}

std::uint64_t ReadLE(TStream& s, int bytes) {
    std::uint8_t b[8];
    s.ReadBuffer(b, static_cast<std::size_t>(bytes));
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

// A byte string on disk: one length byte (the low 8 bits of the length), then the bytes.
void WriteByteString(TStream& s, const SecureBytes& value) {
    const auto len = static_cast<std::uint8_t>(value.size());
    s.WriteBuffer(&len, 1);
    s.WriteBuffer(value.data(), value.size());
}

SecureBytes ReadByteString(TStream& s) {
    std::uint8_t len = 0;
    s.ReadBuffer(&len, 1);
    SecureBytes value(len);
    s.ReadBuffer(value.data(), value.size());
    return value;
}

SecureBytes DrawSalt() {
    return fixedSalt != nullptr ? *fixedSalt : RandomBytes(SaltSize);
}

} // namespace

namespace container_test_seam {
TScopedFixedSalt::TScopedFixedSalt(SecureBytes salt) : FSalt(std::move(salt)), FPrevious(fixedSalt) {
    fixedSalt = &FSalt;
}
TScopedFixedSalt::~TScopedFixedSalt() {
    fixedSalt = FPrevious;
}
} // namespace container_test_seam

int TMemoryInflateSink::Finish(bool macMatched) {
    int result = 0;
    if (macMatched) {
        FMemory.SetPosition(0);
        result = FInflate(FMemory, FDest, FMemory.Size());
    }
    FMemory.Clear();
    return result;
}

void WriteContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, ICryptoProgress* Progress) {
    if (Fields.FCipherClass == nullptr) throw ECryptoException("No cipher class chosen for the container");
    const TCryptoClass& cipherClass = *Fields.FCipherClass;
    // A password longer than the key size fails here, before anything is written, with the
    // engine's own message for such a key; checked directly, since a key schedule over the
    // password (Blowfish's costs more than the whole rest of a small file) would be thrown away.
    if (Fields.FPwd.size() > static_cast<std::size_t>(cipherClass.Context().KeySize))
        throw ECryptoException("Keymaterial is too large for use (Security Issue)");
    std::unique_ptr<TCryptoCipher> cipher = cipherClass.CreateAs<TCryptoCipher>();
    cipher->SetMode(cmCBCx);

    const SecureBytes salt = DrawSalt();
    const SecureBytes key = THash_SHA1::KDFx(Fields.FPwd, salt, cipherClass.Context().KeySize);
    cipher->Init(key, SecureBytes{}, 0xFF);

    // The header is collected first and written in one piece: a file of many small writes
    // costs a system call each.
    TMemoryStream header;
    WriteLE(header, cipherClass.Identity(), 4);
    const auto modeByte =
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(cipher->Mode()) | Fields.FFileMode);
    header.WriteBuffer(&modeByte, 1);
    WriteLE(header, THash_SHA1::ClassType().Identity(), 4);
    WriteByteString(header, salt);
    if (Fields.FFileInfo) {
        const auto attr = static_cast<std::uint8_t>(Fields.FAttr & 0xFF);
        header.WriteBuffer(&attr, 1);
        WriteLE(header, Fields.FFileTime, 8);
    }
    const std::int64_t size = Source.Size();
    WriteLE(header, static_cast<std::uint64_t>(size), 8);
    Dest.WriteBuffer(header.Memory(), static_cast<std::size_t>(header.Size()));
    cipher->EncodeStream(Source, Dest, size, Progress);
    TMemoryStream trailer;
    WriteByteString(trailer, cipher->CalcMAC(nullptr));
    Dest.WriteBuffer(trailer.Memory(), static_cast<std::size_t>(trailer.Size()));
}

int ReadContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, ICompressedSink& Sink,
                  ICryptoProgress* Progress) {
    bool sinkInUse = false;
    try {
        int result = 0;
        {
            const TCryptoClass& cipherClass = FindCipherClass(static_cast<std::uint32_t>(ReadLE(Source, 4)));
            std::unique_ptr<TCryptoCipher> cipher = cipherClass.CreateAs<TCryptoCipher>();
            Fields.FCipherName = cipher->ClassInfo().Name();
            if (Fields.OnCipherName) Fields.OnCipherName();

            std::uint8_t modeByte = 0;
            Source.ReadBuffer(&modeByte, 1);
            // A nibble of 9..15 names no mode: the engine then codes nothing and the MAC fails.
            cipher->SetMode(static_cast<TCipherMode>(modeByte & 0x0F));
            Fields.FFileMode = static_cast<std::uint8_t>(modeByte & 0xF0);
            Fields.FCompress = (modeByte & CompressFlag) != 0;
            Fields.FFileInfo = (modeByte & InfoFlag) != 0;

            const TCryptoClass& hashClass = FindHashClass(static_cast<std::uint32_t>(ReadLE(Source, 4)));
            const SecureBytes salt = ReadByteString(Source);
            const SecureBytes key =
                TCryptoHash::KDFx(hashClass, Fields.FPwd, salt, cipherClass.Context().KeySize, nullptr, 1);
            cipher->Init(key, SecureBytes{}, 0xFF);

            if (Fields.FFileInfo) {
                std::uint8_t attr = 0;
                Source.ReadBuffer(&attr, 1);
                Fields.FAttr = attr;
                Fields.FFileTime = ReadLE(Source, 8);
            }

            sinkInUse = Fields.FCompress;
            TStream& target = Fields.FCompress ? Sink.Target() : Dest;
            const auto dataSize = static_cast<std::int64_t>(ReadLE(Source, 8));
            cipher->DecodeStream(Source, target, dataSize, Progress);

            const SecureBytes stored = ReadByteString(Source);
            const SecureBytes computed = cipher->CalcMAC(nullptr);
            if (!ConstantTimeEqual(stored.data(), stored.size(), computed.data(), computed.size()))
                result = ResultMacMismatch;
        } // the cipher object is released (and wiped) here, before the payload is inflated

        if (sinkInUse) {
            sinkInUse = false;
            const int code = Sink.Finish(result == 0);
            if (result == 0) result = code;
        }
        return result;
    } catch (const ECodingStopped&) {
        if (sinkInUse) {
            try {
                Sink.Finish(false);
            } catch (...) {
            }
        }
        return ResultReadFailed;
    } catch (...) {
        if (sinkInUse) {
            try {
                Sink.Finish(false);
            } catch (...) {
                // Nothing more to do: the result is 5 either way.
            }
        }
        WipeStream(&Dest, 0);
        return ResultReadFailed;
    }
}

int ReadContainer(TContainerFields& Fields, TStream& Source, TStream& Dest, const TInflateFunc& Inflate) {
    TMemoryInflateSink sink(Dest, Inflate);
    return ReadContainer(Fields, Source, Dest, sink);
}

} // namespace quarzel
