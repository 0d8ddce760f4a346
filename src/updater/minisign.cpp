/*
 * Parses minisign public keys and signature files, then checks a file or a block of bytes against
 * them with libsodium. Both verify functions first compare key ids, then pass either the content
 * itself or its 64-byte hash to check_signatures, which also checks the signature over the trusted
 * comment. The parsers check lengths and algorithm tags before copying into the fixed arrays, so
 * verification works on fully filled structures.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <fstream>
#include <vector>

namespace tidemark::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init answers 0 the first time and 1 when already initialised, so only a negative result
  // is a failure. The static runs it once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Splits on newlines, drops one carriage return per line and removes blank lines at the end only:
// "a\r\n\r\nb\n\n" gives "a", "" and "b". The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  while (!out.empty() && trim(out.back()).empty()) out.pop_back();
  return out;
}

Result<std::vector<uint8_t>> base64(std::string_view text) {
  text = trim(text);
  // Nothing to decode is malformed here; the library also takes no null buffers.
  if (text.empty()) return fail("not valid base64");
  // Decoding shrinks the text (four characters give at most three bytes), so its own length is
  // always room enough.
  std::vector<uint8_t> out(text.size());
  size_t len = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium can stop at a foreign character and still report
  // success. Comparing `end` with the end of the text rejects such trailing characters.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("not valid base64");
  out.resize(len);
  return out;
}

}  // namespace

std::string key_id_hex(const std::array<uint8_t, 8>& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  // The id is stored least significant byte first, so it is printed from the last byte back: 01 02
  // 03 04 05 06 07 08 becomes "0807060504030201".
  for (size_t i = id.size(); i-- > 0;) {
    s += digits[id[i] >> 4];
    s += digits[id[i] & 15];
  }
  return s;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library could not start");
  // Declared out here because `t`, and later the line views, point into it until the function
  // returns.
  std::string decoded;
  std::string_view t = trim(text);
  if (t.empty()) return fail("the public key is empty");
  if (t.find('\n') == std::string_view::npos && !t.starts_with(kUntrusted)) {
    // One line: either base64 of the whole key file, or the bare key line.
    auto bytes = base64(t);
    if (!bytes) return fail("the public key is not valid base64");
    // A bare key line decodes to 42 bytes: 2 for the tag, 8 for the key id and 32 for the key. It
    // is kept as text, since the common path below decodes it again. Any other length is taken as
    // the encoded text of a whole key file.
    if (bytes->size() == 42) {
      decoded = std::string(t);
    } else {
      decoded.assign(bytes->begin(), bytes->end());
    }
    t = decoded;
  }
  auto lines = lines_of(t);
  if (lines.empty()) return fail("the public key is empty");
  std::string_view key_line = lines.back();
  // A single line needs no comment above it, but with two lines the first must be the untrusted
  // comment.
  if (lines.size() > 2 || (lines.size() == 2 && !lines[0].starts_with(kUntrusted)))
    return fail("the public key is not in minisign's format");
  auto bytes = base64(key_line);
  if (!bytes || bytes->size() != 42) return fail("the public key line is not a minisign key");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library could not start");
  auto lines = lines_of(text);
  // lines_of has already dropped blank lines at the end, so extra newlines there do no harm, while
  // a blank line in the middle counts and fails.
  if (lines.size() != 4) return fail("the signature does not have four lines");
  if (!lines[0].starts_with(kUntrusted)) return fail("the signature has no untrusted comment line");
  auto sig = base64(lines[1]);
  // 74 bytes are the 2-byte tag, the 8-byte key id and the 64-byte signature, which the copies
  // below take from offsets 2 and 10.
  if (!sig || sig->size() != 74) return fail("the signature line is malformed");
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return fail("the signature algorithm is not supported");
  }
  std::copy(sig->begin() + 2, sig->begin() + 10, out.key_id.begin());
  std::copy(sig->begin() + 10, sig->end(), out.signature.begin());
  if (!lines[2].starts_with(kTrusted)) return fail("the signature has no trusted comment");
  // The text is kept exactly as it stands, trailing spaces included, because the global signature
  // covers these very bytes.
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64(lines[3]);
  if (!global || global->size() != 64) return fail("the global signature is malformed");
  std::copy(global->begin(), global->end(), out.global_signature.begin());
  return out;
}

namespace {

Status check_signatures(const PublicKey& key, const Signature& sig, const uint8_t* message,
                        size_t message_len) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, message_len, key.key.data()) != 0)
    return fail("the signature does not match the file");
  // The signed message is the 64 signature bytes followed directly by the comment, so a 20-byte
  // comment gives 84 bytes. This ties the comment to this one file signature.
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return fail("the trusted comment's signature does not match");
  return ok();
}

Status check_key(const PublicKey& key, const Signature& sig) {
  if (!sodium_ready()) return fail("the signature library could not start");
  // Comparing ids first lets a wrong key be reported as such, rather than as a file that does not
  // match.
  if (sig.key_id != key.key_id)
    return fail("the file was signed with another key (" + key_id_hex(sig.key_id) + ", expected " +
                key_id_hex(key.key_id) + ")");
  return ok();
}

}  // namespace

Status verify_bytes(const PublicKey& key, const Signature& sig, std::string_view data) {
  if (auto k = check_key(key, sig); !k) return k;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  if (!sig.prehashed) return check_signatures(key, sig, bytes, data.size());
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
  return check_signatures(key, sig, hash.data(), hash.size());
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file) {
  if (auto k = check_key(key, sig); !k) return k;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("the downloaded file cannot be read");
  if (!sig.prehashed) {
    // A signature of the file itself needs the whole message at once, so this case loads it all
    // into memory.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return fail("the downloaded file cannot be read");
    return verify_bytes(key, sig, data);
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  // The last read usually comes up short and sets the fail bit, yet gcount still tells how much
  // arrived. A file of 100000 bytes gives 65536, then 34464, and the loop ends.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto n = in.gcount();
    if (n > 0)
      crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buf.data()),
                                static_cast<unsigned long long>(n));
  }
  // Reaching the end also stops the loop, so only the bad bit tells a read error from a complete
  // file.
  if (in.bad()) return fail("the downloaded file cannot be read");
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  return check_signatures(key, sig, hash.data(), hash.size());
}

}  // namespace tidemark::updater
