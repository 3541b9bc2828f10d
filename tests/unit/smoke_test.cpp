/*
 * Checks that a default-constructed solver links and starts with zero variables.
 */
#include <gtest/gtest.h>
#include "pms.h"
TEST(Smoke, Builds) { Kestrum s; EXPECT_EQ(s.num_vars, 0); }
