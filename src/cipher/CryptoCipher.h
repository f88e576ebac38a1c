// SPDX-License-Identifier: GPL-3.0-or-later
// The block-cipher framework: state machine, working area, nine chaining modes, MAC, and
// coding of byte ranges, strings and streams (whole files: filetransfer/CipherFile.h).
//
// How a cipher class is written: it names itself, gives its sizes (the static Context) and
// overrides the three hooks; TCipherClass supplies the descriptor, ClassInfo and the constructor.
//
//     class TCipher_Foo : public TCipherClass<TCipher_Foo> {
//     public:
//         static constexpr const char* ClassName = "TCipher_Foo"; // the identity is computed from it
//         static TCipherContext Context() noexcept {
//             return {.KeySize = 16, .BlockSize = 8, .BufferSize = 8, .UserSize = 128};
//         }
//     protected:
//         void InitKey(const void* Key, std::int32_t Size) override;   // schedule into User()
//         void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
//         void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) override;
//     };
//
// A class derived from another cipher names its parent as the second argument
// (TCipherClass<TCipher_3DES, TCipher_1DES>) and the parent passes the context up with
// "using TCipherClass::TCipherClass;". Registration happens at start-up through
// Register(TCipher_Foo::ClassType()); creation by class reference through
// cls.CreateAs<TCryptoCipher>().
//
// EncodeBlock/DecodeBlock get Source and Dest either as the same block (in place) or as two
// separate blocks. A class may give different results for the two forms (Triple-DES does, and
// its files depend on it), so the engine never calls the hooks directly: it calls the named
// forms EncodeBlockInPlace/EncodeBlockSeparate and DecodeBlockInPlace/DecodeBlockSeparate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cipher/CryptoFmt.h"
#include "cipher/CryptoUtil.h"

namespace quarzel {

class TStream;

// The ordinal is stored in the low nibble of a container's mode byte. A value read from a file
// may lie outside 0..8; such a mode codes nothing.
enum TCipherMode : std::uint8_t { cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx, cmECBx };

enum TCipherState : std::uint8_t { csNew, csInitialized, csEncode, csDecode, csPadded, csDone };

// The enumeration name ("cmCBCx"), or "" for a value outside 0..8.
const char* CipherModeName(TCipherMode mode) noexcept;

// Progress of stream coding; the engine calls it only when one is given.
class ICryptoProgress {
  public:
    virtual ~ICryptoProgress() = default;
    virtual void ReportProgress(std::int64_t Min, std::int64_t Max, std::int64_t Pos) = 0;
};

// Chunk size of stream coding; <= 0 is taken as 8192.
extern std::int32_t StreamChunkSize;

class TCryptoCipher : public TCryptoObject {
  public:
    static const TCryptoClass& ClassType();
    ~TCryptoCipher() override;

    // ---- properties ----
    TCipherMode Mode() const noexcept { return FMode; }
    // A different mode in csEncode, csDecode or csPadded runs Done first.
    void SetMode(TCipherMode Value);
    TCipherState State() const noexcept { return FState; }
    std::int32_t InitVectorSize() const noexcept { return FBufferSize; }
    const std::uint8_t* InitVector() const noexcept { return FVector; }
    const std::uint8_t* Feedback() const noexcept { return FFeedback; }
    // Position inside the current key-stream block (cmCFBx, cmOFBx, cmCFSx).
    std::int32_t BufferIndex() const noexcept { return FBufferIndex; }
    // The sizes of the object's class.
    TCipherContext Context() const noexcept { return FContext; }

    // ---- message operations ----
    // Key and vector set-up. An empty vector (IVectorSize 0) makes the vector the in-place
    // encryption of a block of IFiller bytes; a shorter one keeps the filler in its last bytes.
    // Raises "Keymaterial is too large for use (Security Issue)" or "Initvector is too large for
    // use (Security Issue)", leaving the object in csNew.
    void Init(const void* Key, std::int32_t Size, const void* IVector, std::int32_t IVectorSize,
              std::uint8_t IFiller = 0xFF);
    void Init(const SecureBytes& Key, const SecureBytes& IVector, std::uint8_t IFiller = 0xFF);
    // End of message: the MAC block into the scratch block, feedback rewound to the vector.
    void Done();
    // State csNew and the whole working area wiped.
    virtual void Protect();

    // Code DataSize bytes; Source and Dest may be the same memory.
    void Encode(const void* Source, void* Dest, std::int32_t DataSize);
    void Decode(const void* Source, void* Dest, std::int32_t DataSize);

    SecureBytes EncodeBinary(const SecureBytes& Source, const TCryptoFormat* Format = nullptr);
    SecureBytes DecodeBinary(const SecureBytes& Source, const TCryptoFormat* Format = nullptr);

    // Code DataSize bytes (< 0: up to the end) from Source's position into Dest, in chunks of
    // StreamChunkSize rounded up to the block size, coded in place in one buffer (between two
    // memory streams straight from one storage into the other, with the same bytes). Stream
    // errors reach the caller after the buffer has been wiped and the final progress reported.
    void EncodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                      ICryptoProgress* Progress = nullptr);
    void DecodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize,
                      ICryptoProgress* Progress = nullptr);

    // Done, then the MAC block; raises "Invalid Cipher mode to compute MAC" in cmECBx.
    SecureBytes CalcMAC(const TCryptoFormat* Format = nullptr);

  protected:
    // Builds the working area for the class's context and runs Protect.
    explicit TCryptoCipher(const TCipherContext& context);

    // ---- the three hooks every cipher class overrides (its sizes come from its static Context) ----
    virtual void InitKey(const void* Key, std::int32_t Size) = 0;
    virtual void EncodeBlock(const void* Source, void* Dest, std::int32_t Size) = 0;
    virtual void DecodeBlock(const void* Source, void* Dest, std::int32_t Size) = 0;

    // Whole cmCBCx blocks: the hot loop of stream coding. Each codes Blocks blocks of S into D
    // (the same memory or not overlapping) chained through the feedback register, and leaves the
    // last ciphertext block in it. The defaults call the single-block hooks in the forms the mode
    // prescribes (encode in place; decode in place exactly when S == D). A class may override
    // them with a faster loop that gives exactly these bytes, in both forms where its forms
    // differ (Triple-DES does so).
    virtual void EncodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks);
    virtual void DecodeCBCBlocks(const std::uint8_t* S, std::uint8_t* D, std::int32_t Blocks);

    // True when the class's in-place and separate-block forms give the same bytes, so stream
    // coding may code straight from one buffer into another instead of copying and coding in
    // place. False by default: Triple-DES's forms differ.
    virtual bool BlockFormsAgree() const noexcept { return false; }

    // True when the class decodes whole cmCBCx runs far faster than a file is read and written
    // (a hardware path that decodes many blocks at once): decoding into a file then reads,
    // decodes and writes in turn on one thread instead of overlapping them on three.
    virtual bool DecodesAtMemorySpeed() const noexcept { return false; }

    // The feedback register, FBufferSize bytes, for the overrides above.
    std::uint8_t* FeedbackRegister() const noexcept { return FFeedback; }

    // The private state of the class (key schedule), Context().UserSize bytes.
    std::uint8_t* User() const noexcept { return FUser; }
    std::int32_t UserSize() const noexcept { return FUserSize; }

    // The two forms of the block operations, named so the form is explicit at every call.
    void EncodeBlockInPlace(void* Block) { EncodeBlock(Block, Block, FContext.BlockSize); }
    void EncodeBlockSeparate(const void* Source, void* Dest) {
        EncodeBlock(Source, Dest, FContext.BlockSize);
    }
    void DecodeBlockInPlace(void* Block) { DecodeBlock(Block, Block, FContext.BlockSize); }
    void DecodeBlockSeparate(const void* Source, void* Dest) {
        DecodeBlock(Source, Dest, FContext.BlockSize);
    }

  private:
    enum class TCodeDirection { Encode, Decode };

    void RequireState(TCodeDirection direction) const;
    // The mode's routine for one call of Encode or Decode, after the state check.
    void CodeInMode(const void* Source, void* Dest, std::int32_t DataSize, TCodeDirection direction);
    void CodeStream(TStream& Source, TStream& Dest, std::int64_t DataSize, ICryptoProgress* Progress,
                    TCodeDirection direction);
    bool CodesWithoutRaising(TCodeDirection direction, std::int64_t len) const noexcept;
    bool PipelineApplies(TStream& Source, TStream& Dest, std::int64_t DataSize,
                         TCodeDirection direction) const;
    void CodeStreamPipelined(TStream& Source, TStream& Dest, std::int64_t DataSize, ICryptoProgress* Progress,
                             TCodeDirection direction);

    // The mode routines (CipherModes.cpp).
    void EncodeCTSx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void DecodeCTSx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void EncodeCBCx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void DecodeCBCx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void EncodeCFB8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void DecodeCFB8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void CodeCFBx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding);
    void CodeOFB8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void CodeOFBx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n);
    void CodeCFS8(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding);
    void CodeCFSx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding);
    void CodeECBx(const std::uint8_t* S, std::uint8_t* D, std::int32_t n, bool encoding);

    TCipherContext FContext;
    TCipherState FState = csNew;
    TCipherMode FMode = cmCTSx;
    std::unique_ptr<std::uint64_t[]> FStorage; // owns the working area (8-byte aligned)
    std::uint8_t* FData = nullptr;
    std::int32_t FDataSize = 0;
    std::int32_t FBufferSize = 0;
    std::int32_t FBufferIndex = 0;
    std::int32_t FUserSize = 0;
    std::uint8_t* FBuffer = nullptr;
    std::uint8_t* FVector = nullptr;
    std::uint8_t* FFeedback = nullptr;
    std::uint8_t* FUser = nullptr;
    std::uint8_t* FUserSave = nullptr;
};

// The part every cipher class T has in common: the class descriptor (named T::ClassName, derived
// from Parent's), ClassInfo, and the constructor that builds the working area for T::Context().
// Parent is TCryptoCipher or another cipher class.
template <class T, class Parent = TCryptoCipher> class TCipherClass : public Parent {
  public:
    static const TCryptoClass& ClassType() {
        static const TCryptoClass cls = TCryptoClass::Of<T>(T::ClassName, Parent::ClassType());
        return cls;
    }
    const TCryptoClass& ClassInfo() const override { return ClassType(); }

  protected:
    TCipherClass() : Parent(T::Context()) {}
    // For a class derived from T, which brings its own sizes.
    explicit TCipherClass(const TCipherContext& context) : Parent(context) {}
};

} // namespace quarzel
