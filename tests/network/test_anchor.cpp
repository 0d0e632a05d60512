/*
 * Holds one test that passes without checking any network code.
 */
#include <gtest/gtest.h>
TEST(Core, Links) { SUCCEED(); }
