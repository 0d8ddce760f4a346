// Figures for the updater's local work on a release-sized archive: signature checks in both
// minisign forms, and unpacking. Run: build-*/bench_updater
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "updater/minisign.h"
#include "updater/unpack.h"

namespace fs = std::filesystem;
using namespace tidemark::updater;

namespace {

// Prepares random data in a temporary folder and measures two updater steps on it: verify_file on
// a signed file, and unpack_archive on a tar.gz written with libarchive. Keys, signatures and
// archives are made fresh in each benchmark's setup, outside the timed loop. Both benchmarks call
// sodium_init first, because the random data and the signing depend on it. The folder belongs to a
// scope object, so it is removed when the benchmark function returns.
struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tidemark-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path); }
  fs::path path;
};

// Random bytes hardly compress, which keeps gzip from shrinking this part of the test data.
std::string noise(size_t n) {
  std::string s(n, '\0');
  randombytes_buf(s.data(), s.size());
  return s;
}

// A key pair and a signature of `data` made directly with libsodium, in the minisign layout.
struct Signed {
  PublicKey key;
  Signature sig;
};

Signed sign(const std::string& data, bool prehashed) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  Signed s;
  std::copy(pk, pk + 32, s.key.key.begin());
  s.sig.prehashed = prehashed;
  std::string message = data;
  // In the prehashed form the signature covers the 64-byte unkeyed BLAKE2b digest; otherwise it
  // covers the data itself. The digest replaces the message before the single signing call below.
  if (prehashed) {
    unsigned char h[crypto_generichash_BYTES_MAX];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    message.assign(reinterpret_cast<char*>(h), sizeof h);
  }
  crypto_sign_detached(s.sig.signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
  s.sig.trusted_comment = "version:1.0.0";
  // The second signature covers the first one followed by the trusted comment, here 64 + 13 = 77
  // bytes, so it can only be made once the first exists. Changing the comment afterwards would
  // invalidate it.
  std::string global(s.sig.signature.begin(), s.sig.signature.end());
  global += s.sig.trusted_comment;
  crypto_sign_detached(s.sig.global_signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global.data()), global.size(), sk);
  return s;
}

void BM_VerifyFile(benchmark::State& state) {
  if (sodium_init() < 0) return state.SkipWithError("libsodium");
  Scratch dir;
  // The first argument counts MiB: 64 << 20 is 67,108,864 bytes.
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  std::string data = noise(size);
  fs::path file = dir.path / "archive.bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before verify_file reads it.
  std::ofstream(file, std::ios::binary) << data;
  Signed s = sign(data, state.range(1) != 0);
  for (auto _ : state) {
    auto r = verify_file(s.key, s.sig, file);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.SetLabel(state.range(1) != 0 ? "prehashed (ED)" : "legacy (Ed)");
}
BENCHMARK(BM_VerifyFile)->Args({64, 1})->Args({64, 0})->Unit(benchmark::kMillisecond);

void BM_Unpack(benchmark::State& state) {
  if (sodium_init() < 0) return state.SkipWithError("libsodium");
  Scratch dir;
  const int files = static_cast<int>(state.range(0));
  const size_t each = 32 << 10;
  fs::path archive = dir.path / "release.tar.gz";
  {
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, archive.c_str());
    for (int i = 0; i < files; ++i) {
      std::string name = "share/d" + std::to_string(i % 20) + "/f" + std::to_string(i);
      // Half noise and half one repeated letter: 16 KiB that gzip cannot reduce and 16 KiB that
      // nearly vanishes, so the archive ends up at roughly half the unpacked size.
      std::string body = noise(each / 2) + std::string(each / 2, 'a');
      struct archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The tar header records the size, so it must be set before the header is written and must
      // match the bytes that follow.
      archive_entry_set_size(e, static_cast<la_int64_t>(body.size()));
      archive_write_header(a, e);
      archive_write_data(a, body.data(), body.size());
      archive_entry_free(e);
    }
    // Closing writes out the end of the archive, so it has to happen before the loop opens the
    // file.
    archive_write_close(a);
    archive_write_free(a);
  }
  int round = 0;
  for (auto _ : state) {
    // A new folder for each iteration means no round unpacks over files left by an earlier one.
    fs::path dest = dir.path / ("out-" + std::to_string(round++));
    fs::create_directories(dest);
    auto r = unpack_archive(archive, dest);
    if (!r) state.SkipWithError(r.error().c_str());
    // Deleting the output is kept off the clock, and doing it every round stops the copies from
    // piling up on disk.
    state.PauseTiming();
    fs::remove_all(dest);
    state.ResumeTiming();
  }
  // Throughput counts unpacked bytes, not archive bytes: 2000 files of 32 KiB make 62.5 MiB per
  // iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files * each));
  state.counters["files"] = files;
  state.counters["archive_MiB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
}
BENCHMARK(BM_Unpack)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
