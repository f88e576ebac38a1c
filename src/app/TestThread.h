// SPDX-License-Identifier: GPL-3.0-or-later
// The worker of the test mode: reads a container in full and checks it, writing nothing.
#pragma once

#include <atomic>
#include <string>

#include "container/Container.h"
#include "filetransfer/ExtFileTools.h"
#include "platform/SecureMemory.h"

namespace quarzel {

// Decodes a whole container into a sink that keeps nothing, so that the MAC (and, for a compressed
// container, the inflation) is checked without any output on disk. Results as a decrypt worker:
// 0, or 0x6000 with 2 (cannot open), 5 (no container, truncated, unknown class), 11 (MAC), 0x80
// (cancelled) or a stage code. A source that does not exist gives 0, as for the decrypt worker.
class TTestThread final : public TGZipThread, protected TContainerFields {
  public:
    TTestThread(const std::string& ASourceName, const SecureBytes& Password, bool ASuspend,
                std::int32_t ABufSize, TThreadPriority APriority = tpNormal);
    ~TTestThread() override;

    bool CipherAnnounced() const noexcept { return FCipherAnnounced.load(std::memory_order_acquire); }
    // 0..3 for the four methods' ciphers, -1 before CipherAnnounced and for any other name.
    int CipherAlgo() const;
    // What the codec found wrong with a container that could not be read; read after Done.
    TFileFault Fault() const noexcept { return FFault; }

  protected:
    void Execute() override;

  private:
    void Body();
    void Announce();
    std::atomic<bool> FCipherAnnounced{false};
};

} // namespace quarzel
