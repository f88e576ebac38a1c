// SPDX-License-Identifier: GPL-3.0-or-later
// A program file that reaches the system itself: the check must name both of its system headers
// and neither standard one.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
