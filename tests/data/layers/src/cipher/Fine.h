// SPDX-License-Identifier: GPL-3.0-or-later
// A cipher header that stands on its own layer and the platform: the layer check lets it be.
#pragma once

#include <string>

#include "cipher/CryptoUtil.h"
#include "platform/Stream.h"
