// SPDX-License-Identifier: GPL-3.0-or-later
// A file's result and the packed code its texts are looked up by: every kind and job survives the
// trip through the code, and the detail line falls back to the system's words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "filetransfer/FileResult.h"

using namespace quarzel;

namespace {

struct CodeCase {
    TFailure failure;
    std::int32_t field; // the failure field (with its prefix) of the code
};

// The table drives the round trip below, so a failure kind is covered only if it has a row here.
const CodeCase kCodes[] = {
    {TFailure::CreateFile, fcCreateFile},     {TFailure::OpenFile, fcOpenFile},
    {TFailure::CloseFile, fcCloseFile},       {TFailure::ReadFile, fcReadFile},
    {TFailure::WriteFile, fcWriteFile},       {TFailure::SetAttributes, fcSetAttributes},
    {TFailure::LowDiskSpace, fcLowDiskSpace}, {TFailure::DecryptFailed, fcDecryptFailed},
    {TFailure::UserBreak, fcUserBreak},       {TFailure::StageRead, fcStageRead},
    {TFailure::StageWrite, fcStageWrite},     {TFailure::StageDiskFull, fcStageDiskFull},
};

TEST(FileResult, EveryKindAndJobSurviveTheCode) {
    for (const CodeCase& c : kCodes)
        for (const TFileJob job : {TFileJob::Encrypt, TFileJob::Decrypt}) {
            TFileResult r;
            r.Job = job;
            r.Failure = c.failure;
            const std::int32_t action = job == TFileJob::Encrypt ? fcActionEncrypt : fcActionDecrypt;
            // The code is the job's action bits combined with the failure field. FromCode can
            // separate them again only while the two share no bits.
            EXPECT_EQ(r.Code(), action | c.field) << std::hex << c.field;
            const TFileResult back = TFileResult::FromCode(r.Code());
            EXPECT_EQ(back.Failure, c.failure) << std::hex << c.field;
            EXPECT_EQ(back.Job, job) << std::hex << c.field;
        }
}

TEST(FileResult, SuccessIsCodeZeroAndTestsReadAsDecryption) {
    TFileResult r;
    r.Job = TFileJob::Test;
    EXPECT_TRUE(r.Ok());
    // Success packs to 0 whatever the job is, so the job cannot be recovered from it.
    EXPECT_EQ(r.Code(), 0);
    r.Failure = TFailure::DecryptFailed;
    // A test has no action bits of its own and packs exactly as a decryption does, so FromCode
    // cannot give TFileJob::Test back.
    EXPECT_EQ(r.Code(), fcActionDecrypt | fcDecryptFailed);
    EXPECT_EQ(FailureMessage(r), FileErrorMessage(fcActionDecrypt | fcDecryptFailed));
}

TEST(FileResult, ACancelFromAnyStageIsACancel) {
    for (const std::int32_t code :
         {fcActionEncrypt | fcUserBreak, fcActionDecrypt | fcPrefixError | fcUserBreak})
        EXPECT_EQ(TFileResult::FromCode(code).Failure, TFailure::UserBreak) << std::hex << code;
}

TEST(FileResult, TheDetailFallsBackToTheSystemsWordsForItsNumber) {
    TFileResult r;
    r.Failure = TFailure::SetAttributes;
    // Detail is still empty here, so the text has to be built from this number.
    r.SysError = EPERM;
    EXPECT_EQ(FailureDetail(r), FileErrorDetail(r.Code(), SysErrorMessage(EPERM)));
    // Looks for the C library's own wording, so the check does not rest on the project's helpers
    // alone.
    EXPECT_NE(FailureDetail(r).find(std::strerror(EPERM)), std::string::npos) << FailureDetail(r);
    // SysError stays set, which shows that a non-empty Detail takes precedence over it.
    r.Detail = "the codec's words";
    EXPECT_EQ(FailureDetail(r), FileErrorDetail(r.Code(), "the codec's words"));
}

} // namespace
