#include "core/process.h"

#include <gtest/gtest.h>

namespace tidemark::core {
namespace {

TEST(Process, CapturesBothStreamsAndStatus) {
  auto r = run_process("/bin/sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(Process, FeedsStandardInput) {
  std::string big(200000, 'x');
  auto r = run_process("cat", {}, big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), big.size());
}

TEST(Process, MissingAndOverriddenPrograms) {
  EXPECT_FALSE(run_process("no-such-program-tidemark", {}));
  set_program_override("tm-echo", "/bin/echo");
  auto r = run_process("tm-echo", {"-n", "--weird arg; $(x)"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "--weird arg; $(x)");
  set_program_override("tm-echo", "");
  EXPECT_FALSE(run_process("tm-echo", {}));
  clear_program_overrides();
}

}  // namespace
}  // namespace tidemark::core
