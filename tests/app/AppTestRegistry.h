#pragma once

// The app tests are several QtTest classes in one program; each file registers its class here
// and the program's main() runs them in turn.
#include "tests/support/QtTestRegistry.h"

#define CORVANE_APP_TEST(Class) CORVANE_QT_TEST(Class)
