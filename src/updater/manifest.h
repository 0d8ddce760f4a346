// The update manifest published at the update address (described in docs/updates.md):
//
//   {
//     "version": "1.2.0",
//     "notes": "What changed",                       (optional)
//     "pub_date": "2025-05-01T12:00:00Z",            (optional)
//     "platforms": {
//       "linux-x86_64": {"url": "https://.../tidemark-1.2.0-linux-x86_64.tar.gz",
//                        "signature": "<the whole .minisig file>"}
//     }
//   }
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/version.h"

namespace tidemark::updater {

struct Release {
  Version version;
  std::string version_text;  // as published
  std::optional<std::string> notes;
  std::string url;        // of this system's archive; empty when the release has none
  std::string signature;  // minisign signature file of the archive
};

// The platform key of this build: "<os>-<arch>", e.g. "linux-x86_64", "darwin-aarch64".
std::string platform_key();

// Reads a manifest. Fails with a description when it is not JSON, lacks a field or has one of the
// wrong type. A release without an entry for `platform` comes back with an empty url.
Result<Release> parse_manifest(std::string_view body, const std::string& platform);

}  // namespace tidemark::updater
