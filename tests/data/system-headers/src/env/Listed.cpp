// SPDX-License-Identifier: GPL-3.0-or-later
// A file not yet moved, named in the allow-list: the check lets it be.
#include <fcntl.h>
