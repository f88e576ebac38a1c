// SPDX-License-Identifier: GPL-3.0-or-later
// The source file of a worker: opened once as a regular file, and watched for changes while it is
// read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "filetransfer/FileResult.h"
#include "platform/FileStatus.h"
#include "platform/FolderHandle.h"
#include "platform/Stream.h"

namespace quarzel {

class TWorkerSource {
  public:
    // Name is the source's path; a failure's detail goes into Record.
    TWorkerSource(std::string Name, TFileResult& Record) : FName(std::move(Name)), FRecord(Record) {}

    // The listing showed the source as a regular file itself, not a link: it is opened without
    // looking at it first (see OpenRegularFileIn).
    void SetListed(bool Listed) noexcept { FListed = Listed; }
    // The source is the name Name in a folder held open: it is opened there, not by its path.
    // Without it, the folder of the path is opened under the link rule.
    void SetAt(std::shared_ptr<const TFolderHandle> Folder, std::string Name);

    // Opens the source for reading. Only a regular file is a source: a folder, a FIFO, a socket
    // or a device is refused, and never opened in a way that could block or make a device act.
    // The name is looked up once; everything else comes from the status of that file. Returns
    // false with the detail in the record; the caller fails with its open code, unless Missing.
    bool Open();
    // True when the last Open found nothing under the name (links followed): only a source that
    // has gone since the listing is passed over.
    bool Missing() const noexcept { return FMissing; }
    TFileStream& Stream() noexcept { return *FStream; }
    // The status read through the descriptor at Open: the times and permissions to carry over
    // are those of the file that is read.
    const TFileStatus& Status() const noexcept { return FOpenedStat; }
    // True when the source changed while it was read: its size, its last-write or its change
    // time now differ from when it was opened, or Consumed (the bytes read, -1 when the reader
    // does not read to the end) differs from its size then. Sets the detail.
    bool Changed(std::int64_t Consumed);
    // Closes the file; raises EStreamError as TFileStream::Close does.
    void Close();
    // Lets the file go, ignoring any error.
    void Release() noexcept;

  private:
    // The source's size and times when it was opened.
    struct TState {
        std::int64_t Size = 0;
        TStatusTime Modified, Changed;
        bool operator==(const TState&) const = default;
    };
    static bool StateOf(int Handle, TState& State) noexcept;
    static TState StateOf(const TFileStatus& St) noexcept;

    const std::string FName;
    TFileResult& FRecord;
    bool FListed = false;
    std::shared_ptr<const TFolderHandle> FFolder;
    std::string FBase;
    std::unique_ptr<TFileStream> FStream;
    TState FState;
    TFileStatus FOpenedStat;
    bool FMissing = false;
};

} // namespace quarzel
