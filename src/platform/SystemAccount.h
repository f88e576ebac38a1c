// SPDX-License-Identifier: GPL-3.0-or-later
// The running program, its user and its computer as the system knows them.
#pragma once

#include <string>

namespace quarzel {

// The full path of the running executable, "" when the system cannot tell.
std::string ExecutablePath();

// The current folder, "/" when it cannot be told (it was removed, or is out of reach).
std::string WorkingFolder();

// The home folder and the login name of the real user from the password database, "" when it
// has no entry.
std::string AccountHomeFolder();
std::string AccountName();

// The computer's host name, "" when it cannot be told.
std::string HostName();

} // namespace quarzel
