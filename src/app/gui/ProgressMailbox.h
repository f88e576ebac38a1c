// SPDX-License-Identifier: GPL-3.0-or-later
// The latest progress of a run, handed from the workers' threads to the window's thread: each
// call keeps its values, and only the first after an update has been shown asks for another.
#pragma once

#include <mutex>

#include "app/BatchEvents.h"

namespace quarzel {

class TProgressMailbox {
  public:
    // Keeps the values (the name aside); true when no update is on its way yet: the caller
    // sends one.
    bool Put(const TRunProgress& P) {
        std::lock_guard<std::mutex> l(FLock);
        FLast.Index = P.Index;
        FLast.FileDone = P.FileDone;
        FLast.FileSize = P.FileSize;
        FLast.RunDone = P.RunDone;
        FLast.RunSize = P.RunSize;
        const bool first = !FPosted;
        FPosted = true;
        return first;
    }
    // The values kept, for the update that has come; the next Put asks for another.
    TRunProgress Take() {
        std::lock_guard<std::mutex> l(FLock);
        FPosted = false;
        return FLast;
    }
    // Forgets the values of a run before (an update still on its way finds these).
    void Clear() {
        std::lock_guard<std::mutex> l(FLock);
        FLast = TRunProgress{};
    }

  private:
    std::mutex FLock;
    TRunProgress FLast;
    bool FPosted = false;
};

} // namespace quarzel
