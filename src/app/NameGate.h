// SPDX-License-Identifier: GPL-3.0-or-later
// The gate that keeps two files of a run that share a name from being coded at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarzel {

// A file may pass while no file inside writes its source or its destination, reads its
// destination, or writes a destination that a folder ignoring case takes for its own: files
// that meet then end as they would one after the other. Names are compared by key (absolute,
// tidied, not resolved through links). The gate takes no lock: its owner guards it.
class TNameGate {
  public:
    // Cwd: the folder relative names are taken in.
    explicit TNameGate(std::string Cwd) : FCwd(std::move(Cwd)) {}

    // The names of one file as the gate counts them; Held while they are inside.
    struct TTicket {
        bool Held = false;
        std::uint64_t Source = 0, Dest = 0;
        std::uint64_t Folded = 0; // the destination as a folder that ignores case sees it
    };

    // Lets the file in and fills Ticket when none of its names meets one inside; false leaves
    // Ticket as it was. A name may be inside more than once (a list that names a file twice).
    bool Enter(std::string_view Source, std::string_view Dest, TTicket& Ticket);
    // Takes the file's names out again; a ticket not held is left alone.
    void Leave(TTicket& Ticket);
    // No file is inside.
    bool Empty() const noexcept { return FReading.empty() && FWriting.empty() && FWritingFolded.empty(); }

  private:
    using TCounts = std::unordered_map<std::uint64_t, int>;
    static void Drop(TCounts& Keys, std::uint64_t Key);

    const std::string FCwd;
    TCounts FReading, FWriting, FWritingFolded;
};

} // namespace quarzel
