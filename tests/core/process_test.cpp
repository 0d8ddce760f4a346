/*
 * Runs real programs through run_process and checks the streams, the exit status, or the error
 * text when nothing could start. A name is looked up among the overrides before PATH, and
 * program_found has to follow the same order. Both settings belong to the whole process, so the
 * tests that change them put them back.
 */
#include "core/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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
  // More than a pipe usually holds: if all input were written before any output was read, cat and
  // the caller would wait for each other.
  std::string big(200000, 'x');
  auto r = run_process("cat", {}, big);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), big.size());
}

TEST(Process, MissingAndOverriddenPrograms) {
  EXPECT_FALSE(run_process("no-such-program-tidemark", {}));
  set_program_override("tm-echo", "/bin/echo");
  // No shell sits in between, so the semicolon and $(x) arrive as plain text.
  auto r = run_process("tm-echo", {"-n", "--weird arg; $(x)"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "--weird arg; $(x)");
  set_program_override("tm-echo", "");
  EXPECT_FALSE(run_process("tm-echo", {}));
  clear_program_overrides();
}

// PATH set for one test and put back after it.
class PathFor {
 public:
  explicit PathFor(const std::string& value) {
    // Copied at once, because the setenv that follows may invalidate the pointer from getenv.
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathFor() {
    // An unset PATH is not the same as an empty one, so it is removed again.
    if (old_) {
      ::setenv("PATH", old_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(Process, AProgramMissingFromEveryPathFolderFailsAsTheSpawnWould) {
  namespace fs = std::filesystem;
  // mkdtemp overwrites the XXXXXX in place and needs a writable buffer.
  std::string pattern = (fs::temp_directory_path() / "tidemark-path-XXXXXX").string();
  fs::path dir = ::mkdtemp(pattern.data());
  std::ofstream(dir / "tm-tool") << "#!/bin/sh\nprintf found\n";
  ::chmod((dir / "tm-tool").c_str(), 0755);
  std::ofstream(dir / "tm-plain") << "not a program\n";
  {
    PathFor path("/nonexistent-tidemark:" + dir.string());
    EXPECT_TRUE(program_found("tm-tool"));
    auto r = run_process("tm-tool", {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "found");

    EXPECT_FALSE(program_found("tm-absent"));
    auto missing = run_process("tm-absent", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A file that is there but cannot run is left to the start, which says why.
    EXPECT_TRUE(program_found("tm-plain"));
    auto plain = run_process("tm-plain", {});
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Permission denied (os error 13)");

    // Overrides and paths with a slash are taken as they are.
    set_program_override("tm-absent", (dir / "tm-tool").string());
    EXPECT_TRUE(program_found("tm-absent"));
    // tm-tool is still in the PATH folder, so it is the empty override that hides it.
    set_program_override("tm-tool", "");
    EXPECT_FALSE(program_found("tm-tool"));
    clear_program_overrides();
    EXPECT_TRUE(program_found((dir / "tm-tool").string()));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tidemark::core
