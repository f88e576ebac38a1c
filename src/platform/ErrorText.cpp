// SPDX-License-Identifier: GPL-3.0-or-later
// The system's texts for its error numbers, by GNU strerror_r.
#include "platform/ErrorText.h"

#include <cstring>

namespace quarzel {

std::string SystemErrorText(int Error) {
    char buf[256];
    // GNU strerror_r: returns a pointer to the message, thread-safe.
    const char* msg = ::strerror_r(Error, buf, sizeof buf);
    return msg != nullptr ? std::string(msg) : std::string();
}

} // namespace quarzel
