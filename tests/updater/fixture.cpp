/*
 * Makes the inputs the updater's tests run on, and the means to compare a folder before and after.
 * Keys and signatures come from running the minisign program and archives from libarchive, so the
 * code under test meets the real formats. The shared world ties the parts together: it makes a
 * certificate and two key pairs in one scratch folder, then starts the server with that
 * certificate. A tool that cannot run or exits with an error ends in std::runtime_error.
 */
#include "fixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/process.h"

namespace tidemark::testing {

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X's inside this string, so afterwards it holds the real name. The
  // canonical form has no symlinks left in it, even where the system's temporary folder is reached
  // through one.
  std::string pattern = (fs::temp_directory_path() / "tidemark-upd-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // Links are tested first because is_directory follows them: a link to a folder would otherwise
    // be recorded as a folder.
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      // The mode is printed in decimal: a file with mode 0644 that contains hi becomes
      // file:420:hi.
      auto perms = static_cast<unsigned>(fs::status(it->path()).permissions()) & 0777;
      out[rel] = "file:" + std::to_string(perms) + ":" + read_file(it->path());
    }
  }
  return out;
}

MinisignKey::MinisignKey(const fs::path& dir) : dir_(dir) {
  fs::create_directories(dir_);
  // -W makes a key without a password, so neither this run nor later signing waits for a prompt.
  auto r = core::run_process("minisign", {"-G", "-W", "-f", "-p", (dir_ / "key.pub").string(), "-s",
                                          (dir_ / "key.sec").string()});
  if (!r || r->exit_code != 0)
    throw std::runtime_error("minisign -G failed: " + (r ? r->err : r.error()));
}

std::string MinisignKey::public_key_text() const {
  return read_file(dir_ / "key.pub");
}

std::string MinisignKey::sign(const fs::path& file, bool legacy,
                              const std::string& trusted_comment) const {
  // The suffix is appended, so payload.bin gets payload.bin.minisig in the same folder.
  fs::path sig = file.string() + ".minisig";
  std::vector<std::string> args{"-S",         "-s",          (dir_ / "key.sec").string(),
                                "-m",         file.string(), "-x",
                                sig.string(), "-t",          trusted_comment};
  if (legacy) args.push_back("-l");
  auto r = core::run_process("minisign", args);
  if (!r || r->exit_code != 0)
    throw std::runtime_error("minisign -S failed: " + (r ? r->err : r.error()));
  return read_file(sig);
}

void write_tar_gz(const fs::path& file, const std::vector<TarEntry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, file.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write " + file.string());
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Kind::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      // A hard link is a regular entry with a target. No size is set, because no data follows its
      // header.
      case TarEntry::Kind::Hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == TarEntry::Kind::File && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

World::World() {
  cert = root.path() / "cert.pem";
  key = root.path() / "key.pem";
  if (!make_certificate(cert, key))
    throw std::runtime_error("openssl could not make a certificate");
  signer = std::make_unique<MinisignKey>(root.path() / "signer");
  stranger = std::make_unique<MinisignKey>(root.path() / "stranger");
  server = std::make_unique<HttpsServer>(cert, key);
}

World& world() {
  // Built once by the first caller, even with several threads, and torn down at exit in reverse
  // member order: the server stops first, the scratch folder goes last.
  static World w;
  return w;
}

}  // namespace tidemark::testing
