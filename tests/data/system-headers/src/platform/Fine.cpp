// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer is where the system headers live: the check lets it be.
#include <csignal>
#include <linux/fs.h>
