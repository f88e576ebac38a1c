// SPDX-License-Identifier: GPL-3.0-or-later
// The gate that keeps files of a run that share a name apart.
#include "app/NameGate.h"

#include "platform/PathUtil.h"

namespace quarzel {

bool TNameGate::Enter(std::string_view Source, std::string_view Dest, TTicket& Ticket) {
    const std::uint64_t source = PathKeyHash(Source, FCwd), dest = PathKeyHash(Dest, FCwd);
    // Names equal but for case wait for each other too: where the folder takes them for one, the
    // earlier one in the list publishes first, and the later one is refused.
    const std::uint64_t folded = FoldedPathHash(Dest);
    if (FWriting.count(dest) || FReading.count(dest) || FWriting.count(source) ||
        FWritingFolded.count(folded))
        return false;
    ++FReading[source];
    ++FWriting[dest];
    ++FWritingFolded[folded];
    Ticket = {true, source, dest, folded};
    return true;
}

void TNameGate::Leave(TTicket& Ticket) {
    if (!Ticket.Held) return;
    Ticket.Held = false;
    Drop(FReading, Ticket.Source);
    Drop(FWriting, Ticket.Dest);
    Drop(FWritingFolded, Ticket.Folded);
}

void TNameGate::Drop(TCounts& Keys, std::uint64_t Key) {
    if (const auto it = Keys.find(Key); it != Keys.end() && --it->second == 0) Keys.erase(it);
}

} // namespace quarzel
