// The updater's settings carried in the application description: where the update manifest is
// and the public key that every update archive must be signed with.
#pragma once

#include "common/json.h"

namespace tidemark::context {

// The update manifest address.
inline constexpr const char* kUpdateEndpoint = "https://downloads.quenby-os.example/update/latest.json";

// The minisign public key, base64 of its two-line text form.
inline constexpr const char* kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjg4NEMyOEE2RUVBNkY1QQpSV1JhYitwdWlzS0VhSHA0"
    "bmxUdE85cm15OXhVOUFHZEtkcUpvRW9TSFRRNXpLRldVK3E4c2NPawo=";

// The "updater" entry of the plugin settings: {"endpoints": [...], "pubkey": ..., "windows": {...}}.
inline json updater_settings() {
  return json{{"endpoints", json::array({kUpdateEndpoint})},
              {"pubkey", kUpdatePublicKey},
              {"windows", json{{"installMode", "passive"}}}};
}

}  // namespace tidemark::context
