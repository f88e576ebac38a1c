// SPDX-License-Identifier: GPL-3.0-or-later
// A file opened by name, held by its descriptor and closed by its holder.
#pragma once

#include <string>

namespace quarzel {

enum class TOpenFor { Reading, ReadingAndWriting };

class TFileDescriptor {
  public:
    TFileDescriptor() = default;
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    // Opens Path (closed on exec); a terminal it names does not become the controlling one.
    // Returns 0 or the system error number.
    int Open(const std::string& Path, TOpenFor For) noexcept;
    void Close() noexcept;
    int Fd() const noexcept { return FFd; }

  private:
    int FFd = -1;
};

} // namespace quarzel
