#include <gtest/gtest.h>
TEST(WindowE2E, Stub) {}
