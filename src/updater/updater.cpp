/*
 * Carries an update from the manifest request to the replaced files. Options::defaults gathers the
 * settings, Updater::make checks them, check compares the published version with the running one,
 * and install does the rest. The order inside install matters: the archive's signature and signed
 * version are checked before it is opened, and the program's own files are replaced last. An
 * Updater keeps only its settings, key and version between calls; the progress of a download lives
 * in locals of install.
 */
#include "updater/updater.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "context/updater_settings.h"
#include "platform/paths.h"
#include "updater/replace.h"
#include "updater/texts.h"
#include "updater/unpack.h"

namespace tidemark::updater {
namespace fs = std::filesystem;

namespace {

// `manifest` is true for check and false for install. The same status reads as a plain server
// answer in the first case and as the cause of a failed download in the second.
std::string http_failure(const HttpError& e, bool manifest) {
  switch (e.kind) {
    case HttpError::Kind::Status: {
      std::string t = texts::http_status(e.status);
      return manifest ? t : texts::download_failed(t);
    }
    case HttpError::Kind::TooLarge:
      return texts::manifest_too_large();
    case HttpError::Kind::File:
      return texts::download_failed(e.detail);
    case HttpError::Kind::Network:
    default:
      return manifest ? texts::unreachable(e.detail) : texts::download_failed(e.detail);
  }
}

}  // namespace

// The first word that begins with the key decides. "timestamp:1 version:1.2.0" matches "1.2.0" but
// not "1.2", because the comparison is by text. Repeated blanks only yield empty words, which are
// skipped.
Status check_signed_version(std::string_view trusted_comment, std::string_view version) {
  constexpr std::string_view kKey = "version:";
  size_t at = 0;
  while (at < trusted_comment.size()) {
    size_t end = trusted_comment.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = trusted_comment.size();
    std::string_view token = trusted_comment.substr(at, end - at);
    if (token.starts_with(kKey)) {
      token.remove_prefix(kKey.size());
      if (token == version) return ok();
      return fail("it was signed for version " + std::string(token) + ", not " +
                  std::string(version));
    }
    at = end + 1;
  }
  return fail("its trusted comment names no version");
}

Options Options::defaults() {
  Options o;
  const char* endpoint = std::getenv("TIDEMARK_UPDATE_ENDPOINT");
  // An empty variable counts as unset.
  o.endpoint = (endpoint != nullptr && *endpoint != '\0') ? endpoint : context::kUpdateEndpoint;
  o.public_key = context::kUpdatePublicKey;
  if (const char* ca = std::getenv("CURL_CA_BUNDLE"); ca != nullptr) o.http.ca_bundle = ca;
  fs::path exe = platform::executable_path();
  o.install_dir = exe.parent_path();
  // With no executable path, install_dir stays empty; check still works, but install refuses to
  // run.
  o.program_name = exe.empty() ? "tidemark" : exe.filename().string();
  return o;
}

Result<Updater> Updater::make(Options options) {
  if (!options.endpoint.starts_with("https://"))
    return fail(texts::not_set_up("the update address is not an HTTPS address"));
  auto key = parse_public_key(options.public_key);
  if (!key) return fail(texts::not_set_up(key.error()));
  auto current = parse_version(options.current_version);
  if (!current) return fail(texts::not_set_up(current.error()));
  return Updater(std::move(options), *key, *current);
}

Result<std::optional<Release>> Updater::check() const {
  auto body = http_get(options_.endpoint, options_.http);
  if (!body) return fail(http_failure(body.error(), true));
  auto release = parse_manifest(*body, options_.platform);
  if (!release) return fail(texts::manifest_invalid(release.error()));
  // An equal or older version is a success without a release. Testing this first means a missing
  // download for this platform matters only when there is something newer.
  if (!newer(release->version, current_)) return std::optional<Release>();
  if (release->url.empty()) return fail(texts::no_download(options_.platform));
  return std::optional<Release>(std::move(*release));
}

Status Updater::install(const Release& release, const ProgressFn& progress,
                        const std::function<void()>& before_install) const {
  // Parsed before any network traffic, so a malformed signature costs no download.
  auto signature = parse_signature(release.signature);
  if (!signature) return fail(texts::bad_signature(signature.error()));

  const fs::path& dir = options_.install_dir;
  if (dir.empty() || options_.program_name.empty())
    return fail(texts::install_failed("the program's folder is unknown"));
  // Working inside the program's folder normally keeps the staged files on the same file system as
  // those they replace, and a folder that cannot be written to fails before the download.
  auto work = TempDir::make(dir, ".tidemark-update-");
  if (!work) return fail(texts::install_failed(work.error()));
  const fs::path archive = work->path() / "update.tar.gz";
  const fs::path staging = work->path() / "files";
  std::error_code ec;
  fs::create_directory(staging, ec);
  if (ec) return fail(texts::install_failed(ec.message()));

  uint64_t received = 0;
  auto on_chunk = [&](size_t chunk, std::optional<uint64_t> total) {
    received += chunk;
    if (!total || !progress) return;  // no length told: no percentages
    // A told length of 0 becomes 1 to avoid dividing by zero. 512 of 2048 bytes gives 51200 / 2048
    // = 25, and receiving more than announced stays at 100.
    uint64_t length = std::max<uint64_t>(*total, 1);
    progress(static_cast<unsigned>(std::min<uint64_t>(received * 100 / length, 100)));
  };
  auto got = http_download(release.url, archive, options_.http, on_chunk);
  if (!got) return fail(http_failure(got.error(), false));

  // Nothing downloaded is opened as an archive before its signature holds.
  if (auto v = verify_file(key_, *signature, archive); !v)
    return fail(texts::bad_signature(v.error()));
  if (auto v = check_signed_version(signature->trusted_comment, release.version_text); !v)
    return fail(texts::bad_signature(v.error()));

  auto names = unpack_archive(archive, staging);
  if (!names) return fail(texts::archive_refused(names.error()));
  const fs::path program = staging / options_.program_name;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link bearing the program's name is refused.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(texts::archive_refused("it holds no program named " + options_.program_name));
  if ((st.st_mode & S_IXUSR) == 0)
    return fail(
        texts::archive_refused("its program " + options_.program_name + " is not executable"));

  // Runs only after every check has passed, just before the program's folder changes.
  if (before_install) before_install();
  if (auto r = replace_entries(dir, staging, *names); !r)
    return fail(texts::install_failed(r.error()));
  return ok();
}

}  // namespace tidemark::updater
