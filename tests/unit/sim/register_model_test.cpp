#include "sim/register_model.h"

#include <gtest/gtest.h>

TEST(RegisterModel, Placeholder) {}
