// SPDX-License-Identifier: GPL-3.0-or-later
// What a file worker is asked to do: the names, the password, the method and the settings of the
// run, each in a field of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/FolderHandle.h"
#include "platform/SecureMemory.h"

namespace quarzel {

class TPublishGate;

enum TZCompressionLevel : std::uint8_t { zcNone, zcFastest, zcDefault, zcMax };

// What a progress call reports.
enum TFileAction : std::uint8_t { acNone, acCompress, acUnCompress, acEncrypt, acDecrypt };

enum TThreadPriority : std::uint8_t {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

// Progress handler: the action, the running byte count and the speed-limit flag.
using TFileProgressEvent = std::function<void(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit)>;
// Runs a call on the host's user-interface thread and returns once it has run there. Without
// one, the progress handler is called directly on the worker thread.
using TSynchronizeHook = std::function<void(const std::function<void()>&)>;

// One job for one worker. The hooks that connect a worker to its host (signal, progress) are
// set on the worker itself, since they usually need to know it.
struct TWorkerOptions {
    std::string Source;
    // Empty: nothing is written (the test worker, or a file the batch passes over).
    std::string Dest;
    SecureBytes Password;
    // Encrypt: bits 0-3 the cipher class, bits 4-5 carried into the mode byte, bit 6 the info
    // block, bit 7 compression.
    std::int32_t MethodValue = 0;
    // The transfer buffer; a source smaller than it gets one just above its size, of at least
    // BufFloor bytes (0: the buffer keeps this size).
    std::int32_t BufSize = 1048576;
    std::uint32_t BufFloor = 0;
    TThreadPriority Priority = tpNormal;
    TZCompressionLevel CompressionLevel = zcDefault;
    // Threads the deflate stage may use for one large file (1: one zlib stream, byte for byte
    // zlib's).
    int DeflateThreads = 1;
    // The batch's listing showed the source as a regular file itself, not a link: it is opened
    // without looking at it first.
    bool SourceListed = false;
    // The folders the batch holds open for the source and the output, with the names there;
    // without them the worker opens the folders of its names itself, under the same link rule.
    std::shared_ptr<const TFolderHandle> SourceFolder;
    std::string SourceBase;
    std::shared_ptr<const TFolderHandle> DestFolder;
    std::string DestBase;
    TPublishGate* Gate = nullptr; // the run's one-output-per-name gate (needs DestFolder)
};

} // namespace quarzel
