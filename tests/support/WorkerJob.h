// SPDX-License-Identifier: GPL-3.0-or-later
// The options of one worker's job on two names, for the tests that run workers themselves. The
// default buffer is small, so that a few kilobytes already take several.
#pragma once

#include <cstdint>
#include <string>

#include "filetransfer/WorkerOptions.h"

namespace quarzel::testing {

inline TWorkerOptions WorkerJob(const std::string& src, const std::string& dst, const SecureBytes& pwd,
                                int method = 0, std::int32_t buf = 4096) {
    TWorkerOptions o;
    o.Source = src;
    o.Dest = dst;
    o.Password = pwd;
    o.MethodValue = method;
    o.BufSize = buf;
    return o;
}

inline TWorkerOptions WorkerJob(const std::string& src, const std::string& dst,
                                const std::string& pwd = "secret", int method = 0, std::int32_t buf = 4096) {
    return WorkerJob(src, dst, ToSecureBytes(pwd), method, buf);
}

} // namespace quarzel::testing
