/*
 * Fetches over HTTPS with libcurl, into memory or into a file. Both requests start from the same
 * configured handle, add their own callbacks and time limits, and run through one function that
 * turns transport errors and statuses outside 200 to 299 into error values. A callback can stop a
 * transfer only by its return value, which libcurl reports as a general failure; each therefore
 * sets a flag in its sink, and the flags are checked before the general result.
 */
#include "updater/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace tidemark::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// libcurl's global set-up has to be done before any handle is made. With call_once, requests
// starting together on several threads wait until the first has finished it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHandle make_handle(const std::string& url, const HttpOptions& options) {
  global_init();
  CurlHandle h(curl_easy_init());
  if (!h) return h;
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // HTTPS only, also after a redirect: an update never travels in clear.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // A sixth redirect ends the request with an error, so a redirect loop cannot go on until the
  // time limit.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to name the host asked for; the peer check alone would accept a
  // valid certificate of some other host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which do not go well with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tidemark updater");
  // When no bundle is given, libcurl's default certificate authorities stay in force.
  if (!options.ca_bundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_bundle.c_str());
  // libcurl reads http_proxy / https_proxy / no_proxy from the environment by itself.
  return h;
}

HttpError curl_error(CURLcode code, const char* buffer) {
  // The buffer's text is more specific, but libcurl may leave it empty; the general text for the
  // code then stands in.
  std::string detail = (buffer != nullptr && *buffer != '\0') ? buffer : curl_easy_strerror(code);
  return HttpError{HttpError::Kind::Network, 0, detail};
}

struct BodySink {
  std::string body;
  size_t limit = 0;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  size_t len = size * n;
  // Tested before appending, so the body never exceeds the limit: with a limit of 1000 and 900
  // bytes held, a chunk of 200 is refused and 100 would just fit.
  if (sink->body.size() + len > sink->limit) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, len);
  return len;
}

struct FileSink {
  std::FILE* file = nullptr;
  CURL* curl = nullptr;
  const ChunkFn* on_chunk = nullptr;
  uint64_t received = 0;
  bool write_failed = false;
  std::chrono::milliseconds stall_limit{0};
  // Starts with the sink, so connecting and waiting for the first byte also count towards the
  // stall limit.
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  bool stalled = false;
};

// Ends a download that has received nothing for the stall limit (libcurl's own low-speed check
// averages over several seconds, too coarse for a limit given in milliseconds).
int watch_stall(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<FileSink*>(user);
  if (std::chrono::steady_clock::now() - sink->last_data > sink->stall_limit) {
    sink->stalled = true;
    // Any value but 0 makes libcurl abort the transfer.
    return 1;
  }
  return 0;
}

size_t write_file(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  size_t len = size * n;
  // Returning fewer bytes than were handed over makes libcurl end the transfer, hence the 0 on
  // failure.
  if (std::fwrite(data, 1, len, sink->file) != len) {
    sink->write_failed = true;
    return 0;
  }
  sink->received += len;
  sink->last_data = std::chrono::steady_clock::now();
  if (*sink->on_chunk) {
    // libcurl gives -1 when the server announced no length, and the callback then receives no
    // total.
    curl_off_t total = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*sink->on_chunk)(
        len, total >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(total)) : std::nullopt);
  }
  return len;
}

HttpResult<long> perform(CURL* c, char* errbuf) {
  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) return std::unexpected(curl_error(code, errbuf));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // By default libcurl counts an answer such as 404 as a completed transfer, so the status needs a
  // test of its own. The body of such an answer has already gone through the write callback by
  // then.
  if (status < 200 || status > 299)
    return std::unexpected(HttpError{HttpError::Kind::Status, status, {}});
  return status;
}

}  // namespace

HttpResult<std::string> http_get(const std::string& url, const HttpOptions& options) {
  auto h = make_handle(url, options);
  if (!h) return std::unexpected(HttpError{HttpError::Kind::Network, 0, "libcurl could not start"});
  char errbuf[CURL_ERROR_SIZE] = {};
  BodySink sink;
  sink.limit = options.max_body;
  curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
  auto status = perform(h.get(), errbuf);
  // Comes before the status check: the refused write also makes `status` a network error, which
  // would hide the real reason.
  if (sink.too_large) return std::unexpected(HttpError{HttpError::Kind::TooLarge, 0, {}});
  if (!status) return std::unexpected(status.error());
  return std::move(sink.body);
}

// The file is created or emptied before the transfer starts and is not removed on failure, so its
// presence does not mean success; only a returned byte count does.
HttpResult<uint64_t> http_download(const std::string& url, const std::filesystem::path& file,
                                   const HttpOptions& options, const ChunkFn& on_chunk) {
  auto h = make_handle(url, options);
  if (!h) return std::unexpected(HttpError{HttpError::Kind::Network, 0, "libcurl could not start"});
  std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.c_str(), "wb"));
  if (!out)
    return std::unexpected(HttpError{HttpError::Kind::File, 0, "cannot create " + file.string()});
  char errbuf[CURL_ERROR_SIZE] = {};
  // The first three members are filled by position, so their order in the struct matters.
  FileSink sink{out.get(), h.get(), &on_chunk};
  sink.stall_limit = options.stall_timeout;
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.download_timeout.count()));
  // libcurl calls the progress function only while NOPROGRESS is 0; without this line the stall
  // limit would have no effect.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, watch_stall);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_file);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  auto status = perform(c, errbuf);
  // The two flags are tested before `status`, which in both cases holds only libcurl's general
  // message about an aborted transfer.
  if (sink.stalled)
    return std::unexpected(
        HttpError{HttpError::Kind::Network, 0,
                  "nothing received for " + std::to_string(options.stall_timeout.count()) + " ms"});
  if (sink.write_failed)
    return std::unexpected(HttpError{HttpError::Kind::File, 0, "cannot write " + file.string()});
  if (!status) return std::unexpected(status.error());
  // fwrite may have filled only the stream's buffer. Flushing here brings out an error such as a
  // full disk while it can still be reported, since the closer ignores the result of fclose.
  if (std::fflush(out.get()) != 0 || std::ferror(out.get()))
    return std::unexpected(HttpError{HttpError::Kind::File, 0, "cannot write " + file.string()});
  return sink.received;
}

}  // namespace tidemark::updater
