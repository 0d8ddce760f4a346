// Minisign signatures over Ed25519: the public key, the signature file and its verification.
//
// A signature file has four lines: an untrusted comment, the base64 of the algorithm tag ("Ed" for
// a signature of the file itself, "ED" for a signature of its BLAKE2b-512 hash), the 8-byte key id
// and the 64-byte signature, then "trusted comment: " with its text, then the base64 of the global
// signature: Ed25519 over the file signature followed by the trusted comment text.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tidemark::updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// The key as the two-line text of a minisign .pub file, as base64 of that text, or as the bare
// base64 key line.
Result<PublicKey> parse_public_key(std::string_view text);

Result<Signature> parse_signature(std::string_view text);

// The key id as minisign prints it (16 upper-case hexadecimal digits, most significant first).
std::string key_id_hex(const std::array<uint8_t, 8>& id);

// Checks `sig` over the contents of `file` with `key`: key ids, the file signature and the global
// signature of the trusted comment. Reads the file in pieces when the signature is prehashed.
Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file);

// The same over bytes in memory.
Status verify_bytes(const PublicKey& key, const Signature& sig, std::string_view data);

}  // namespace tidemark::updater
