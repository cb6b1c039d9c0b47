#include "foundation/ErrorCodes.h"

#include <gtest/gtest.h>

TEST(ErrorCodes, NamesAndModules) {
    EXPECT_STREQ(QelErrorName(generalErrMemoryError), "generalErrMemoryError");
    EXPECT_STREQ(QelErrorName(vfileErrEOF), "vfileErrEOF");
    EXPECT_EQ(QelErrorName(0x0737ABCD), nullptr);
    EXPECT_EQ(QelErrorModule(vfileErrEOF), 0x01u);
    EXPECT_EQ(QelErrorModule(generalErrNotImplemented), 0x00u);
}
