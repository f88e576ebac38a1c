// SPDX-License-Identifier: GPL-3.0-or-later
// A file opened for reading alone, closed by its holder.
#pragma once

#include <string>

namespace quarzel {

class TInputFile {
  public:
    TInputFile() = default;
    ~TInputFile() { Close(); }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // Opens Path for reading; a terminal it names does not become the controlling one. Returns 0
    // or the system error number.
    int Open(const std::string& Path) noexcept;
    void Close() noexcept;
    int Fd() const noexcept { return FFd; }

  private:
    int FFd = -1;
};

} // namespace quarzel
