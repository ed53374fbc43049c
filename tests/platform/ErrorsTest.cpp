#include "platform/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

TEST(Errors, LocalizedDescriptionOfEachErrorShape)
{
    EXPECT_EQ(localizedDescription(ParvelaError("Genau dieser Text")), "Genau dieser Text");
    EXPECT_EQ(localizedDescription(VarnholtError(7, "Architektur")), "Architektur");
    EXPECT_EQ(std::string(VarnholtError::domain), "Varnholt");
    EXPECT_EQ(localizedDescription(osError(ENOENT, "/x/y")), "/x/y: No such file or directory");
}
