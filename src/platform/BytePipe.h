// SPDX-License-Identifier: GPL-3.0-or-later
// A pipe inside the process that carries single bytes from one thread to another.
#pragma once

namespace quarzel {

// Unlike a condition variable, a pipe may still be waited on while the process ends: the exit
// handlers never wait for its reader. Both ends stay open for the life of the process.
class TBytePipe {
  public:
    // Opens both ends (closed on exec). Returns 0 or the system error number.
    int Open() noexcept;
    // Puts one byte in, waiting while the pipe is full; false when it cannot be written.
    bool Put(unsigned char Byte) noexcept;
    // Takes the next byte, waiting for it; false at the end of the pipe or on an error.
    bool Take(unsigned char& Byte) noexcept;

  private:
    int FFd[2] = {-1, -1};
};

} // namespace quarzel
