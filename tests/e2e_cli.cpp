// The front door: title, dispatch by word count and command word, usage text,
// verdict lines and exit statuses.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

std::string Usage(const std::string& base) {
  return "USAGE:\n\t" + base + " <-pack|-unpack> <Src> <Dest>\nExample:\n\t" + base + " -pack PackDir update.img\n\t" +
         base + " -unpack update.img unpackDir\n";
}

struct DispatchCase {
  const char* label;
  std::vector<std::string> args;
  int status;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, PrintsUsageWithStatus) {
  const DispatchCase& c = GetParam();
  zt::RunResult r = zt::Zarvok(c.args);
  EXPECT_EQ(r.out, zt::TitleLine() + Usage("zarvok"));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, Dispatch,
                         ::testing::Values(DispatchCase{"NoWords", {}, 255}, DispatchCase{"OneWord", {"-pack"}, 255},
                                           DispatchCase{"PackWithSourceOnly", {"-pack", "src"}, 0},
                                           DispatchCase{"UnpackWithImageOnly", {"-unpack", "img"}, 0},
                                           DispatchCase{"DoubleDashIsNoCommand", {"--pack", "a", "b"}, 0},
                                           DispatchCase{"UnknownWord", {"-list", "a", "b", "c"}, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
