// SPDX-License-Identifier: GPL-3.0-or-later
// Names of threads, by pthread_setname_np.
#include "platform/ThreadName.h"

#include <pthread.h>

namespace quarzel {

void NameThread(std::thread& Thread, const char* Name) noexcept {
    (void)::pthread_setname_np(Thread.native_handle(), Name);
}

} // namespace quarzel
