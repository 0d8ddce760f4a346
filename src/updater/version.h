// Versions of the program and of the updates offered for it.
#pragma once

#include "common/semver.h"

namespace tidemark::updater {

using tidemark::compare;
using tidemark::newer;
using tidemark::parse_version;
using tidemark::Version;

}  // namespace tidemark::updater
