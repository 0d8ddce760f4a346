// The update engine: asks the update address whether a newer version is published, and downloads,
// verifies, unpacks and installs it. Everything else (status, schedule, events) is in service.h.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "context/shell_config.h"
#include "updater/http_client.h"
#include "updater/manifest.h"
#include "updater/minisign.h"

namespace tidemark::updater {

struct Options {
  std::string endpoint;    // the manifest address
  std::string public_key;  // minisign public key (see parse_public_key for its forms)
  std::string current_version = context::kVersion;  // the running version
  std::string platform = platform_key();
  HttpOptions http;
  std::filesystem::path install_dir;  // the folder that holds the program's files
  std::string program_name;           // the program's file in that folder

  // The built-in settings, with the endpoint from TIDEMARK_UPDATE_ENDPOINT and the CA bundle from
  // CURL_CA_BUNDLE when those are set, and the running program's folder and file name.
  static Options defaults();
};

// The signed trusted comment must name the offered version as a "version:<text>" word, so that
// an old signed archive cannot be offered again as a newer one.
Status check_signed_version(std::string_view trusted_comment, std::string_view version);

// A ready updater: its settings checked and its key read.
class Updater {
 public:
  // Fails (with a localized text) when the endpoint or the key cannot be used.
  static Result<Updater> make(Options options);

  // The newer release when one is published, none when the published one is not newer.
  // Failures come as localized texts.
  Result<std::optional<Release>> check() const;

  // Receives the download progress in percent (0 to 100).
  using ProgressFn = std::function<void(unsigned percent)>;

  // Downloads `release` into a work folder inside the program's folder, verifies its signature,
  // unpacks it, runs `before_install`, then puts the new files in place. Any failure leaves the
  // program's folder as it was and answers a localized text.
  Status install(const Release& release, const ProgressFn& progress,
                 const std::function<void()>& before_install = {}) const;

  const Options& options() const { return options_; }
  const Version& current() const { return current_; }

 private:
  Updater(Options o, PublicKey k, Version v)
      : options_(std::move(o)), key_(k), current_(std::move(v)) {}
  Options options_;
  PublicKey key_;
  Version current_;
};

}  // namespace tidemark::updater
