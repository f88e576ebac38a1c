// The cipher core: working area, state machine, Init/Done/MAC, dispatch and stream/file coding.
#include "cipher/CryptoCipher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Stream.h"

namespace quarzel {

std::int32_t StreamChunkSize = 8192;

const char* CipherModeName(TCipherMode mode) noexcept {
    static const char* const names[] = {"cmCTSx", "cmCBCx", "cmCFB8", "cmCFBx", "cmOFB8",
                                        "cmOFBx", "cmCFS8", "cmCFSx", "cmECBx"};
    return mode <= cmECBx ? names[mode] : "";
}

const TCryptoClass& TCryptoCipher::ClassType() {
    static const TCryptoClass cls("TCryptoCipher", &TCryptoObject::ClassType(), nullptr);
    return cls;
}

const TCryptoClass& FindCipherClass(std::uint32_t identity) {
    return FindClassByIdentity(identity, TCryptoCipher::ClassType());
}

TCryptoCipher::TCryptoCipher(const TCipherContext& context) : FContext(context) {
    FBufferSize = context.BufferSize;
    FUserSize = context.UserSize;
    FDataSize = 3 * FBufferSize + FUserSize + (context.UserSave ? FUserSize : 0);
    const std::size_t words = (static_cast<std::size_t>(FDataSize) + 7) / 8;
    FStorage.reset(new std::uint64_t[words > 0 ? words : 1]());
    FData = reinterpret_cast<std::uint8_t*>(FStorage.get());
    // Layout: vector, feedback, scratch block, private state, saved private state.
    FVector = FData;
    FFeedback = FVector + FBufferSize;
    FBuffer = FFeedback + FBufferSize;
    FUser = FBuffer + FBufferSize;
    FUserSave = context.UserSave ? FUser + FUserSize : nullptr;
    Protect();
}

TCryptoCipher::~TCryptoCipher() {
    TCryptoCipher::Protect();
    FStorage.reset();
    FData = FBuffer = FVector = FFeedback = FUser = FUserSave = nullptr;
}

void TCryptoCipher::Protect() {
    FState = csNew;
    // The position inside a key-stream block means nothing once the block is wiped; keeping it
    // would let the next message use zero key-stream bytes.
    FBufferIndex = 0;
    WipeBuffer(FData, FDataSize);
}

void TCryptoCipher::SetMode(TCipherMode Value) {
    if (Value == FMode) return;
    if (FState == csEncode || FState == csDecode || FState == csPadded) Done();
    FMode = Value;
}

void TCryptoCipher::Init(const void* Key, std::int32_t Size, const void* IVector, std::int32_t IVectorSize,
                         std::uint8_t IFiller) {
    Protect();
    if (Size < 0) Size = 0;
    if (IVectorSize < 0) IVectorSize = 0;
    if (Size > FContext.KeySize) throw ECryptoException("Keymaterial is too large for use (Security Issue)");
    if (IVectorSize > FBufferSize) throw ECryptoException("Initvector is too large for use (Security Issue)");
    try {
        InitKey(Key, Size);
        if (FUserSave != nullptr) std::memcpy(FUserSave, FUser, static_cast<std::size_t>(FUserSize));
        std::memset(FVector, IFiller, static_cast<std::size_t>(FBufferSize));
        if (IVectorSize == 0) {
            EncodeBlockInPlace(FVector);
            if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<std::size_t>(FUserSize));
        } else {
            std::memcpy(FVector, IVector, static_cast<std::size_t>(IVectorSize));
        }
        std::memcpy(FFeedback, FVector, static_cast<std::size_t>(FBufferSize));
    } catch (...) {
        Protect();
        throw;
    }
    FState = csInitialized;
}

void TCryptoCipher::Init(const SecureBytes& Key, const SecureBytes& IVector, std::uint8_t IFiller) {
    Init(Key.data(), static_cast<std::int32_t>(Key.size()), IVector.data(),
         static_cast<std::int32_t>(IVector.size()), IFiller);
}

void TCryptoCipher::Done() {
    if (FState == csDone) return;
    // Without a key there is no message to end; staying in csNew keeps a keyless object from
    // coding data through the csDone state.
    if (FState == csNew) return;
    FState = csDone;
    FBufferIndex = 0;
    EncodeBlockSeparate(FFeedback, FBuffer);
    std::memcpy(FFeedback, FVector, static_cast<std::size_t>(FBufferSize));
    if (FUserSave != nullptr) std::memcpy(FUser, FUserSave, static_cast<std::size_t>(FUserSize));
}

SecureBytes TCryptoCipher::CalcMAC(const TCryptoFormat* Format) {
    Done();
    if (FMode == cmECBx) throw ECryptoException("Invalid Cipher mode to compute MAC");
    return FormatOrCopy(Format).Encode(FBuffer, FBufferSize);
}

void TCryptoCipher::RequireState(TCodeDirection direction) const {
    const TCipherState running = direction == TCodeDirection::Encode ? csEncode : csDecode;
    if (FState == csInitialized || FState == running || FState == csDone) return;
    if (FState == csPadded) throw ECryptoException("Cipher has already been padded, cannot process message");
    throw ECryptoException("Cipher is not in valid state for this action");
}

void TCryptoCipher::Encode(const void* Source, void* Dest, std::int32_t DataSize) {
    RequireState(TCodeDirection::Encode);
    if (DataSize < 0) DataSize = 0;
    const auto* s = static_cast<const std::uint8_t*>(Source);
    auto* d = static_cast<std::uint8_t*>(Dest);
    switch (FMode) {
    case cmCTSx:
        EncodeCTSx(s, d, DataSize);
        break;
    case cmCBCx:
        EncodeCBCx(s, d, DataSize);
        break;
    case cmCFB8:
        EncodeCFB8(s, d, DataSize);
        break;
    case cmCFBx:
        CodeCFBx(s, d, DataSize, true);
        break;
    case cmOFB8:
        CodeOFB8(s, d, DataSize);
        FState = csEncode;
        break;
    case cmOFBx:
        CodeOFBx(s, d, DataSize);
        FState = csEncode;
        break;
    case cmCFS8:
        CodeCFS8(s, d, DataSize, true);
        break;
    case cmCFSx:
        CodeCFSx(s, d, DataSize, true);
        break;
    case cmECBx:
        CodeECBx(s, d, DataSize, true);
        break;
    default:
        break; // a mode value from outside 0..8 codes nothing
    }
}

void TCryptoCipher::Decode(const void* Source, void* Dest, std::int32_t DataSize) {
    RequireState(TCodeDirection::Decode);
    if (DataSize < 0) DataSize = 0;
    const auto* s = static_cast<const std::uint8_t*>(Source);
    auto* d = static_cast<std::uint8_t*>(Dest);
    switch (FMode) {
    case cmCTSx:
        DecodeCTSx(s, d, DataSize);
        break;
    case cmCBCx:
        DecodeCBCx(s, d, DataSize);
        break;
    case cmCFB8:
        DecodeCFB8(s, d, DataSize);
        break;
    case cmCFBx:
        CodeCFBx(s, d, DataSize, false);
        break;
    case cmOFB8:
        CodeOFB8(s, d, DataSize);
        FState = csDecode;
        break;
    case cmOFBx:
        CodeOFBx(s, d, DataSize);
        FState = csDecode;
        break;
    case cmCFS8:
        CodeCFS8(s, d, DataSize, false);
        break;
    case cmCFSx:
        CodeCFSx(s, d, DataSize, false);
        break;
    case cmECBx:
        CodeECBx(s, d, DataSize, false);
        break;
    default:
        break; // a mode value from outside 0..8 codes nothing
    }
}

SecureBytes TCryptoCipher::EncodeBinary(const SecureBytes& Source, const TCryptoFormat* Format) {
    SecureBytes out(Source.size());
    Encode(Source.data(), out.data(), static_cast<std::int32_t>(Source.size()));
    if (Format == nullptr) return out;
    return Format->Encode(out);
}

SecureBytes TCryptoCipher::DecodeBinary(const SecureBytes& Source, const TCryptoFormat* Format) {
    SecureBytes data = FormatOrCopy(Format).Decode(Source);
    Decode(data.data(), data.data(), static_cast<std::int32_t>(data.size()));
    return data;
}

void TCryptoCipher::EncodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                                 ICryptoProgress* Progress) {
    CodeStream(Source, Dest, DataSize, Progress, TCodeDirection::Encode);
}

void TCryptoCipher::DecodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                                 ICryptoProgress* Progress) {
    CodeStream(Source, Dest, DataSize, Progress, TCodeDirection::Decode);
}

void TCryptoCipher::CodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                               ICryptoProgress* Progress, TCodeDirection direction) {
    std::int64_t pos = Source.Position();
    if (DataSize < 0) DataSize = Source.Size() - pos;
    const std::int64_t min = pos;
    const std::int64_t max = pos + DataSize;
    if (DataSize <= 0) return;

    // Read the global once instead of repairing it, so that concurrent coders never write it.
    const std::int64_t configured = StreamChunkSize > 0 ? StreamChunkSize : 8192;
    const std::int64_t block = std::max<std::int32_t>(FContext.BlockSize, 1);
    // Whole blocks per chunk, so that only the last chunk can end inside a block.
    const std::int64_t chunk = (configured + block - 1) / block * block;

    // Coded in place: Triple-DES decoding restores the data only in the in-place form.
    SecureBytes buffer(static_cast<std::size_t>(std::min(chunk, DataSize)));
    try {
        while (DataSize > 0) {
            if (Progress != nullptr) Progress->ReportProgress(min, max, pos);
            const std::int64_t len = std::min(chunk, DataSize);
            const auto n = static_cast<std::size_t>(len);
            Source.ReadBuffer(buffer.data(), n);
            if (direction == TCodeDirection::Encode)
                Encode(buffer.data(), buffer.data(), static_cast<std::int32_t>(len));
            else
                Decode(buffer.data(), buffer.data(), static_cast<std::int32_t>(len));
            Dest.WriteBuffer(buffer.data(), n);
            DataSize -= len;
            pos += len;
        }
    } catch (...) {
        WipeString(buffer);
        if (Progress != nullptr) Progress->ReportProgress(min, max, max);
        throw;
    }
    WipeString(buffer);
    if (Progress != nullptr) Progress->ReportProgress(min, max, max);
}

void TCryptoCipher::EncodeFile(const std::string& Source, const std::string& Dest,
                               ICryptoProgress* Progress) {
    CodeFile(Source, Dest, Progress, TCodeDirection::Encode);
}

void TCryptoCipher::DecodeFile(const std::string& Source, const std::string& Dest,
                               ICryptoProgress* Progress) {
    CodeFile(Source, Dest, Progress, TCodeDirection::Decode);
}

void TCryptoCipher::CodeFile(const std::string& Source, const std::string& Dest, ICryptoProgress* Progress,
                             TCodeDirection direction) {
    TFileStream source(Source, FileMode::OpenRead);
    // The output goes to a new file beside the destination and replaces it only when complete,
    // so a failure leaves neither a partial file nor a destroyed earlier one.
    const SecureBytes tag = RandomBytes(6);
    std::string temp = Dest + ".tmp";
    static const char hex[] = "0123456789abcdef";
    for (std::uint8_t b : tag) {
        temp += hex[b >> 4];
        temp += hex[b & 15];
    }
    try {
        TFileStream dest(temp, FileMode::CreateExclusive);
        CodeStream(source, dest, source.Size(), Progress, direction);
        dest.Close();
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (std::rename(temp.c_str(), Dest.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw EFCreateError("Cannot create file \"" + Dest + "\". " + std::strerror(err), err);
    }
}

} // namespace quarzel
