/*
 * Checks the reading of minisign keys and signatures and the verifying of files against them,
 * using keys and signatures made by the real program. The good texts are also taken apart and
 * altered one piece at a time, so that each refusal can be traced to one cause. The signer's key
 * stands for the expected one and the stranger's for a valid key that did not sign. Where several
 * checks could refuse an input, the tests compare the error text to see which one did.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "context/updater_settings.h"
#include "fixture.h"

namespace tidemark::updater {
namespace {

using tidemark::testing::world;
using tidemark::testing::write_file;

// The length macro counts the closing NUL, which the resize drops: "abc" needs 5 bytes and leaves
// the 4 characters "YWJj".
std::string base64_of(const std::string& s) {
  std::string out(sodium_base64_ENCODED_LEN(s.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()),
                    s.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Pins the id of the key compiled into the program, so replacing that key by accident fails here.
TEST(Minisign, BuiltInKeyReads) {
  auto key = parse_public_key(context::kUpdatePublicKey);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_hex(key->key_id), "6884C28A6EEA6F5A");
}

// One key is read in three forms: the whole two-line file, base64 of that whole file, and the key
// line alone.
TEST(Minisign, KeyFormsAgree) {
  std::string text = world().signer->public_key_text();
  auto from_text = parse_public_key(text);
  ASSERT_TRUE(from_text) << from_text.error();
  auto from_base64 = parse_public_key(base64_of(text));
  ASSERT_TRUE(from_base64) << from_base64.error();
  std::string key_line = text.substr(text.find('\n') + 1);
  auto from_line = parse_public_key(key_line);
  ASSERT_TRUE(from_line) << from_line.error();
  EXPECT_EQ(from_text->key, from_base64->key);
  EXPECT_EQ(from_text->key, from_line->key);
  EXPECT_EQ(from_text->key_id, from_line->key_id);
  // The comment line ends in the same id (minisign drops leading zeros there).
  std::string comment = text.substr(0, text.find('\n'));
  // The id is the last word of the comment. Both sides are compared as numbers, so 0A1B and A1B
  // count as equal.
  std::string printed = comment.substr(comment.rfind(' ') + 1);
  EXPECT_EQ(std::stoull(printed, nullptr, 16),
            std::stoull(key_id_hex(from_text->key_id), nullptr, 16))
      << comment;

  for (const char* bad : {"", "not base64!", "untrusted comment: x\nAAAA\n", "RWQ="})
    EXPECT_FALSE(parse_public_key(bad)) << bad;
}

// Empty key texts and empty base64 lines are answered as malformed before anything is decoded.
TEST(Minisign, EmptyBase64IsMalformed) {
  // Blank text counts as no key at all, while a comment line with nothing usable after it is a bad
  // key line; the two have different messages.
  const struct {
    const char* text;
    const char* error;
  } keys[] = {
      {"", "the public key is empty"},
      {" \n\t", "the public key is empty"},
      {"untrusted comment: x\n", "the public key line is not a minisign key"},
      {"untrusted comment: x\n  \n", "the public key line is not a minisign key"},
  };
  for (const auto& k : keys) {
    auto r = parse_public_key(k.text);
    ASSERT_FALSE(r) << k.text;
    EXPECT_EQ(r.error(), k.error) << k.text;
  }
  // Only the second line is empty here, and the error must name that line even though the fourth
  // is too short as well.
  auto sig = parse_signature("untrusted comment: x\n\ntrusted comment: y\nAAAA\n");
  ASSERT_FALSE(sig);
  EXPECT_EQ(sig.error(), "the signature line is malformed");
}

// Both signature forms made by the real minisign verify, and any change to the file, to the trusted
// comment or to the key is caught.
TEST(Minisign, VerifiesRealSignatures) {
  auto& w = world();
  tidemark::testing::ScratchDir dir;
  auto file = dir.path() / "payload.bin";
  std::string data(200000, 'x');
  // Varied bytes with a period of 251, so blocks of a power-of-two size differ from one another.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  write_file(file, data);
  auto key = parse_public_key(w.signer->public_key_text());
  auto other = parse_public_key(w.stranger->public_key_text());
  ASSERT_TRUE(key && other);

  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto sig = parse_signature(w.signer->sign(file, legacy, "timestamp:1 file:payload.bin"));
    ASSERT_TRUE(sig) << sig.error();
    // The default form signs a hash of the file and the legacy form signs the file itself; the
    // parser has to tell them apart.
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:payload.bin");
    EXPECT_TRUE(verify_file(*key, *sig, file));
    EXPECT_TRUE(verify_bytes(*key, *sig, data));

    std::string changed = data;
    // A single flipped bit in the middle of the 200000 bytes must be enough.
    changed[100000] ^= 1;
    auto r = verify_bytes(*key, *sig, changed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the signature does not match the file");

    // Only the comment changes, so the file's own signature still matches and the refusal has to
    // come from the second signature, which covers the comment.
    auto forged = *sig;
    forged.trusted_comment = "timestamp:1 file:other.bin";
    r = verify_bytes(*key, forged, data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the trusted comment's signature does not match");

    // The key ids differ, so the error speaks of another key rather than of a changed file.
    r = verify_bytes(*other, *sig, data);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("another key"), std::string::npos);

    // Another key that claims the signer's id still fails on the signature itself.
    auto impostor = *other;
    impostor.key_id = key->key_id;
    EXPECT_FALSE(verify_bytes(impostor, *sig, data));
  }
}

TEST(Minisign, MalformedSignatures) {
  auto& w = world();
  tidemark::testing::ScratchDir dir;
  write_file(dir.path() / "f", "hello");
  std::string good = w.signer->sign(dir.path() / "f");
  auto lines = [&] {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < good.size()) {
      size_t end = good.find('\n', start);
      out.push_back(good.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  // Untrusted comment, signature, trusted comment, and the global signature over the last two
  // parts.
  ASSERT_EQ(lines.size(), 4u);
  auto join = [](std::vector<std::string> l) {
    std::string s;
    for (auto& x : l) s += x + "\n";
    return s;
  };
  ASSERT_TRUE(parse_signature(good));
  ASSERT_TRUE(parse_signature(join(lines)));  // trailing new line or not

  struct Case {
    const char* what;
    std::string text;
  };
  // Works on a copy of the good lines, so each case has exactly one bad line.
  auto with = [&](size_t i, std::string line) {
    auto l = lines;
    l[i] = std::move(line);
    return join(l);
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"three lines", join({lines[0], lines[1], lines[2]})},
      {"no untrusted comment", with(0, "comment: x")},
      {"signature not base64", with(1, "@@@@")},
      {"signature too short", with(1, lines[1].substr(0, 40))},
      {"unknown algorithm", with(1, base64_of("Xx" + std::string(72, 'a')))},
      {"no trusted comment", with(2, "comment: x")},
      {"global signature short", with(3, lines[3].substr(0, 20))},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_signature(c.text)) << c.what;
}

}  // namespace
}  // namespace tidemark::updater
