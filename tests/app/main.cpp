// SPDX-License-Identifier: GPL-3.0-or-later
// Test program of the application layer: the engine classes are registered first, as both
// programs do at start.
#include <gtest/gtest.h>

#include "container/Registration.h"

int main(int argc, char** argv) {
    quarzel::RegisterEngineClasses();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
