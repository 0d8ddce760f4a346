// Registers the commands of the file conversion and video re-encoding and fills its seams in the
// core.
#pragma once

#include <memory>

#include "convert/job.h"
#include "convert/reencode.h"
#include "core/app.h"

namespace tidemark::convert {

void install(core::App& app);

// The conversion and the re-encoder the commands and seams share.
struct Installed {
  std::shared_ptr<Converter> converter;
  std::shared_ptr<Reencoder> reencoder;
};

// As install(), with what the jobs use from outside given (tests script it).
Installed install_with(core::App& app, ConvertDeps convert_deps, ReencodeDeps reencode_deps);

}  // namespace tidemark::convert
