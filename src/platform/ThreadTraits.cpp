// SPDX-License-Identifier: GPL-3.0-or-later
// Names of threads by pthread_setname_np, priorities by setpriority on the thread's own id.
#include "platform/ThreadTraits.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quarzel {

void NameThread(std::thread& Thread, const char* Name) noexcept {
    (void)::pthread_setname_np(Thread.native_handle(), Name);
}

void LowerThreadPriority(int Steps) noexcept {
    if (Steps <= 0) return;
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, std::min(19, current + Steps));
}

} // namespace quarzel
