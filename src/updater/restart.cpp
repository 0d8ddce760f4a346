/*
 * Starts another program with posix_spawn and returns without waiting for it, and hands out this
 * process's own arguments so they can be passed on. The child gets this process's environment.
 */
#include "updater/restart.h"

#include "core/command_line.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace tidemark::updater {

std::vector<std::string> own_arguments() {
  return core::process_args();
}

Status spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Closes every descriptor from 3 up in the child, leaving 0, 1 and 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::string path = program.string();
  std::vector<std::string> argv_storage{path};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to strings inside argv_storage, so it must be complete before this loop:
  // growing it later could move them.
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) return fail("cannot start " + path + ": " + std::strerror(rc));
  return ok();
}

}  // namespace tidemark::updater
