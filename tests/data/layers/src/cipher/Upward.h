// SPDX-License-Identifier: GPL-3.0-or-later
// A cipher header that reaches up into the file layer: the layer check must name it.
#pragma once

#include "filetransfer/SafeOutput.h"
