// Registers the commands of the now-playing reader and media controls and fills its seams in the
// core.
#pragma once

#include <memory>

#include "core/app.h"
#include "nowplaying/adapter.h"
#include "nowplaying/loop.h"

namespace tidemark::nowplaying {

// What the commands, the hooks and the now-playing thread share.
struct NowPlayingRuntime {
  explicit NowPlayingRuntime(AdapterEnv env) : adapter(std::move(env)) {}
  MediaAdapterService adapter;
  NowPlayingSlot slot;
  std::atomic<bool> started{false};
};

// The loop's inputs in the running program.
LoopDeps program_loop_deps(core::App& app, NowPlayingRuntime& runtime);

// Installs with the given adapter environment (tests); `install` uses the system's.
std::shared_ptr<NowPlayingRuntime> install_with(core::App& app, AdapterEnv env);
void install(core::App& app);

}  // namespace tidemark::nowplaying
