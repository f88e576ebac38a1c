// SPDX-License-Identifier: GPL-3.0-or-later
// The worker of the test mode: reads a container in full and checks it, writing nothing.
#pragma once

#include "container/Container.h"
#include "filetransfer/ExtFileTools.h"

namespace quarzel {

// Decodes a whole container into a sink that keeps nothing, so that the MAC (and, for a compressed
// container, the inflation) is checked without any output on disk. Results as a decrypt worker:
// none, OpenFile, WriteFile (no container, truncated, unknown class), DecryptFailed (MAC),
// UserBreak or a stage's failure. A source that does not exist is passed over, as by the decrypt
// worker. The options' destination is not used.
class TTestThread final : public TFileWorker {
  public:
    explicit TTestThread(TWorkerOptions Options);
    ~TTestThread() override;

  private:
    void Execute() override;
    TContainerFields FFields;
};

} // namespace quarzel
