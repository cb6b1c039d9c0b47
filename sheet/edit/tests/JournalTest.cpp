#include <gtest/gtest.h>
#include "sheet/edit/Journal.h"
TEST(Journal, Placeholder) {}
