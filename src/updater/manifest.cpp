/*
 * Turns the JSON text of a manifest into a Release for one platform key. The version and notes are
 * checked first, so a mistake there fails the parse even when the platform has no entry. The
 * download address and signature are read last, and both are required once an entry exists.
 */
#include "updater/manifest.h"

#include "common/json.h"

namespace tidemark::updater {

std::string platform_key() {
#if defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__)
  return os + "-x86_64";
#elif defined(__aarch64__)
  return os + "-aarch64";
#else
  return os + "-unknown";
#endif
}

Result<Release> parse_manifest(std::string_view body, const std::string& platform) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw, so it
  // must be tested before any lookup.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded()) return fail("it is not JSON");
  if (!doc.is_object()) return fail("it is not a JSON object");

  auto text_field = [](const json& obj, const char* key) -> Result<std::string> {
    auto it = obj.find(key);
    if (it == obj.end()) return fail(std::string("\"") + key + "\" is missing");
    if (!it->is_string()) return fail(std::string("\"") + key + "\" is not a text");
    return it->get<std::string>();
  };

  Release r;
  auto version = text_field(doc, "version");
  if (!version) return fail(version.error());
  auto parsed = parse_version(*version);
  if (!parsed) return fail(parsed.error());
  r.version = *parsed;
  r.version_text = *version;

  if (auto it = doc.find("notes"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return fail("\"notes\" is not a text");
    // An empty text counts as no notes, the same as null or a missing field.
    if (!it->get_ref<const std::string&>().empty()) r.notes = it->get<std::string>();
  }

  auto platforms = doc.find("platforms");
  if (platforms == doc.end()) return fail("\"platforms\" is missing");
  if (!platforms->is_object()) return fail("\"platforms\" is not an object");
  auto entry = platforms->find(platform);
  if (entry == platforms->end()) return r;  // nothing for this system: url stays empty
  if (!entry->is_object()) return fail("the entry for " + platform + " is not an object");
  auto url = text_field(*entry, "url");
  if (!url) return fail(url.error());
  if (!url->starts_with("https://")) return fail("the download address is not an HTTPS address");
  auto signature = text_field(*entry, "signature");
  if (!signature) return fail(signature.error());
  r.url = *url;
  r.signature = *signature;
  return r;
}

}  // namespace tidemark::updater
