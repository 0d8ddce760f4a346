// The search launcher's file index over a generated home of about 20,000 entries: building it
// (beside `find` with the same depth and skip rules, in the same run) and later searches.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panels/spot/file_index.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tidemark::spot::build_index;
using tidemark::spot::make_index;
using tidemark::spot::rank_files;

// Generates a throwaway home tree, then times two walks over it in turn: a spawned `find` and
// build_index, five rounds each. One more index, built untimed, then answers 600 timed rank_files
// calls. Timings collect as milliseconds in vectors and are reduced to medians for the report, so
// one slow round barely moves a figure. The tree has to be complete before the first timing, and
// it is removed after the figures are printed.
extern char** environ;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in their own order. It needs
// at least one sample; with an even count it picks the upper of the two middle values, index 300
// of 600.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Folders of files four levels deep under each root, plus skipped folders the walk never enters.
size_t make_home(const fs::path& home) {
  size_t made = 0;
  const char* roots[] = {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"};
  for (const char* root : roots) {
    for (int a = 0; a < 6; ++a) {
      for (int b = 0; b < 6; ++b) {
        fs::path dir =
            home / root / ("project" + std::to_string(a)) / ("part" + std::to_string(b)) / "deep";
        fs::create_directories(dir);
        made += 3;
        // These files sit four levels below the root (project, part, deep, file), the last level
        // that run_find's -maxdepth 4 still reports. They come to 6 x 6 x 6 x 90 = 19,440.
        for (int f = 0; f < 90; ++f) {
          std::ofstream(dir / ("report-" + std::to_string(a) + "-" + std::to_string(b) + "-" +
                               std::to_string(f) + ".txt"));
          ++made;
        }
      }
    }
    fs::create_directories(home / root / "node_modules" / "lib");
    for (int f = 0; f < 200; ++f)
      std::ofstream(home / root / "node_modules" / "lib" / ("m" + std::to_string(f)));
  }
  return made;
}

// `find` over the same roots, depth and skip rules, its output thrown away.
double run_find(const fs::path& home) {
  std::vector<std::string> args = {"find"};
  for (const char* root : {"Desktop", "Documents", "Downloads", "Pictures", "Videos", "Music"}) {
    args.push_back((home / root).string());
  }
  // No shell is involved, so parentheses and patterns reach find as plain arguments. A name
  // matching the group is pruned, meaning neither printed nor entered; the rest falls through to
  // -print.
  for (const char* a : {"-mindepth",   "1",
                        "-maxdepth",   "4",
                        "(",           "-name",
                        ".*",          "-o",
                        "-name",       "~*",
                        "-o",          "-iname",
                        "desktop.ini", "-o",
                        "(",           "-type",
                        "d",           "(",
                        "-name",       "_*",
                        "-o",          "-name",
                        "venv",        "-o",
                        "-name",       "dist",
                        "-o",          "-name",
                        "build",       "-o",
                        "-name",       "target",
                        "-o",          "-name",
                        "AppData",     "-o",
                        "-name",       "node_modules",
                        ")",           ")",
                        ")",           "-prune",
                        "-o",          "-print"}) {
    args.push_back(a);
  }
  std::vector<char*> argv;
  // argv borrows pointers into args, so args must be complete by now: a later push_back could move
  // the strings and leave these pointers dangling.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return ms_since(t0);
}

}  // namespace

int main() {
  // mkdtemp replaces the XXXXXX in place, so it needs this writable string rather than a literal.
  std::string pattern = (fs::temp_directory_path() / "tidemark-spot-bench-XXXXXX").string();
  fs::path home = ::mkdtemp(pattern.data());
  const size_t made = make_home(home);

  std::vector<double> builds, finds;
  size_t entries = 0;
  for (int i = 0; i < 5; ++i) {
    // Side by side, alternating, so both see the same cache state.
    finds.push_back(run_find(home));
    auto t0 = Clock::now();
    entries = build_index(home).size();
    builds.push_back(ms_since(t0));
  }
  // Kept outside the timed rounds, so the build figure covers build_index alone and not
  // make_index.
  auto index = make_index(build_index(home));
  std::vector<double> queries;
  const char* words[] = {"report-3", "deep", "part5", "-14.txt", "zzz", "project"};
  for (int i = 0; i < 600; ++i) {
    auto t0 = Clock::now();
    auto found = rank_files(index, words[i % 6]);
    queries.push_back(ms_since(t0));
    // The result size is checked after the clock has been read; more than 8 hits fails the run.
    if (found.size() > 8) return 1;
  }
  std::printf("spot index: %zu entries made, %zu indexed\n", made, entries);
  std::printf(
      "  build (walk + names): median %.2f ms   find, same rules: median %.2f ms   ratio %.2f\n",
      median(builds), median(finds), median(builds) / median(finds));
  std::printf("  later searches (rank over the index): median %.3f ms\n", median(queries));
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
