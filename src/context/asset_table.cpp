/*
 * Looks up stored pages by key and decompresses them on request. The table holds a view of the
 * entries plus a sorted list of indices, so lookup is a binary search while the entries keep their
 * stored order. A lookup yields the compressed entry; decompression then checks it against the
 * recorded length and hands back a fresh buffer.
 */
#include "context/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tidemark::context {

Result<std::string> decompress(const AssetEntry& entry) {
  // The decoder state is destroyed on every return path, the error ones included.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return fail("cannot create a brotli decoder");
  std::string out;
  // Sized up front because the decoder writes straight into this buffer; nothing grows it later.
  out.resize(entry.raw_size);
  size_t in_left = entry.size;
  const uint8_t* in = entry.data;
  size_t out_left = out.size();
  uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data());
  // One more byte of room than recorded, so a stream longer than recorded is caught.
  uint8_t spare = 0;
  BrotliDecoderResult r =
      BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next_out, nullptr);
  // A full buffer alone doesn't prove the stream too long, since the decoder may still have to
  // reach its end. With raw_size 10, an eleventh byte lands in the spare and fails the page; a
  // stream ending at 10 leaves the spare unused.
  if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && out_left == 0) {
    size_t one = 1;
    uint8_t* p = &spare;
    r = BrotliDecoderDecompressStream(state.get(), &in_left, &in, &one, &p, nullptr);
    if (one == 0) return fail("page " + std::string(entry.key) + " is longer than recorded");
  }
  if (r == BROTLI_DECODER_RESULT_ERROR) {
    return fail("page " + std::string(entry.key) + " does not decompress: " +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
  if (r != BROTLI_DECODER_RESULT_SUCCESS) {
    return fail("page " + std::string(entry.key) + " is truncated");
  }
  // The stream ended properly but left part of the buffer unfilled, which would otherwise be
  // returned as zero bytes.
  if (out_left != 0) return fail("page " + std::string(entry.key) + " is shorter than recorded");
  if (in_left != 0) return fail("page " + std::string(entry.key) + " has trailing bytes");
  return out;
}

AssetTable::AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {
  by_key_.resize(entries_.size());
  for (unsigned i = 0; i < by_key_.size(); ++i) by_key_[i] = i;
  // Stable, so among equal keys the entry stored first stays first, and that is the one the lookup
  // finds.
  std::stable_sort(by_key_.begin(), by_key_.end(),
                   [&](unsigned a, unsigned b) { return entries_[a].key < entries_[b].key; });
}

AssetTable AssetTable::embedded() {
  return AssetTable(embedded_pages());
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                             [&](unsigned i, std::string_view k) { return entries_[i].key < k; });
  // The search gives the first key not below the wanted one, which may be a different key or the
  // end.
  if (it == by_key_.end() || entries_[*it].key != key) return nullptr;
  return &entries_[*it];
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  auto bytes = decompress(*entry);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view) const {
  return {};
}

}  // namespace tidemark::context
