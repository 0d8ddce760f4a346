// Shared pieces of the updater's tests: temporary folders, minisign keys made with the minisign
// program, tar.gz archives written with libarchive, and one HTTPS server with a certificate made
// at test time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "https_server.h"

namespace tidemark::testing {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& data);

// Every file, folder and link under `root` with its kind and contents (links: their target),
// for "nothing changed" checks.
std::map<std::string, std::string> snapshot(const fs::path& root);

// A minisign key pair made by `minisign -G -W` in its own folder.
class MinisignKey {
 public:
  explicit MinisignKey(const fs::path& dir);
  std::string public_key_text() const;  // the two-line .pub file
  // Signs `file` and answers the .minisig text; `legacy` makes an "Ed" signature, else "ED".
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& trusted_comment = "tidemark test") const;

 private:
  fs::path dir_;
};

struct TarEntry {
  enum class Kind { File, Dir, Symlink, Hardlink, Fifo } kind = Kind::File;
  std::string path;
  std::string data;  // File: contents; Symlink/Hardlink: target
  unsigned mode = 0644;
};

// Writes a gzip-compressed tar archive with the entries, in order.
void write_tar_gz(const fs::path& file, const std::vector<TarEntry>& entries);

// The suite-wide test world: scratch root, certificate, two keys, the server. Made on first use.
struct World {
  World();
  ScratchDir root;
  fs::path cert, key;
  std::unique_ptr<MinisignKey> signer, stranger;
  std::unique_ptr<HttpsServer> server;
};
World& world();

}  // namespace tidemark::testing
