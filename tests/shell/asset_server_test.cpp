/*
 * Checks which files a request target can reach and what the HTTP server answers for it. Every
 * file-based test builds a throwaway data folder with links, odd names and outside files around
 * it. The first group passes targets straight to the resolving and opening functions, through a
 * helper that chains the two, and checks macs, ranges and content types as plain functions. The
 * second group starts a real server on that folder and talks to it over loopback sockets,
 * including with pipelined, stalled and racing clients.
 */
#include "shell/asset_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tidemark::shell {
namespace {
namespace fs = std::filesystem;

// Lays out the data folder as a child of a temporary folder, so that tests can place files outside
// the served root and still have them removed with the rest.
class AssetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    base = fs::temp_directory_path() /
           ("tm-assets-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run that never reached TearDown may have left under the same name;
    // leftover links would make create_symlink throw.
    fs::remove_all(base);
    root = base / "data";
    fs::create_directories(root / "library" / "scene one");
    fs::create_directories(base / "outside");
    write(root / "library" / "clip.mp4", "0123456789");
    write(root / "library" / "scene one" / "style.css", "body{}");
    // The name holds a space and a percent sign, so a target must spell it a%20b%25.webm and be
    // decoded exactly once.
    write(root / "library" / "a b%.webm", "webm");
    write(root / "library" / "empty.png", "");
    write(base / "outside" / "secret.txt", "secret");
    // The path of this file begins with the same characters as the root, base/data, so a bare
    // string prefix comparison would take it for a file inside.
    write(base / "data-other.txt", "sibling");
    // Three kinds of link: to a file outside, to a folder outside, and to a file inside. The last
    // one shows that refusal depends on being a link and not on where it leads.
    fs::create_symlink(base / "outside" / "secret.txt", root / "library" / "escape.mp4");
    fs::create_symlink(base / "outside", root / "library" / "out");
    fs::create_symlink(root / "library" / "clip.mp4", root / "library" / "alias.mp4");
  }
  void TearDown() override { fs::remove_all(base); }

  // The temporary stream is flushed and closed at the end of the statement, so the text is on hand
  // for the next line. It creates no parent folders, and it replaces an existing file's text.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path base, root;
};

// What a request target leads to: the status, and the file's text when it is served.
std::pair<int, std::string> lookup(const std::string& target, const fs::path& root,
                                   const std::string& key = "key") {
  // Two stages, each able to refuse: the first judges the target's text and yields a path relative
  // to the root, the second opens that path and can still meet a link, a folder or a missing file.
  // The first status other than 200 is the result.
  auto resolved = resolve_target(target, "tok", root, key);
  if (resolved.status != 200) return {resolved.status, {}};
  auto opened = open_beneath(root, resolved.relative);
  if (opened.status != 200) return {opened.status, {}};
  std::string text(opened.size, '\0');
  // A short read fails the test. For an empty file both sides are 0.
  EXPECT_EQ(::pread(opened.file.get(), text.data(), text.size(), 0),
            static_cast<ssize_t>(text.size()));
  return {200, text};
}

// Encodes the slash too, so that a whole path fits into one segment of a target: /a b becomes
// %2Fa%20b.
std::string encode_all(const std::string& s) {
  std::string out;
  // Going through unsigned char keeps isalnum defined for bytes above 127 and makes such a byte
  // print as two hex digits instead of a sign-extended number.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

TEST_F(AssetFiles, ResolvesOnlyFilesInsideTheScope) {
  // An absolute path that brings its own leading slash, so joining it to /tok needs no separator,
  // while joining it to a lone slash yields an empty token segment.
  const std::string r = root.string();
  struct Case {
    std::string target;
    int status;
  };
  // The expected statuses follow a pattern: 400 for a target that is malformed (broken escape,
  // encoded null byte, no leading slash), 404 for a wrong token or for something that is no
  // existing file, 403 for a path that leaves the root, is the root, or meets a link. Dot segments
  // that stay inside are allowed, and escaped ones count like plain ones.
  const Case cases[] = {
      {"/tok" + r + "/library/clip.mp4", 200},
      {"/tok" + r + "/library/clip.mp4?t=1#x", 200},
      {"/tok" + r + "/library/scene%20one/style.css", 200},
      {"/tok" + r + "/library/a%20b%25.webm", 200},
      {"/tok" + r + "/library/../library/clip.mp4", 200},
      {"/tok" + r + "/library/missing.mp4", 404},
      {"/tok" + r + "/library", 404},  // a folder is no file
      {"/tok" + r + "/library/", 404},
      {"/bad" + r + "/library/clip.mp4", 404},
      {"/" + r + "/library/clip.mp4", 404},
      {"/tok" + r + "/../outside/secret.txt", 403},
      {"/tok" + r + "/library/%2e%2e/%2e%2e/outside/secret.txt", 403},
      {"/tok" + r + "/library/%2E%2E%2f%2E%2E%2Foutside/secret.txt", 403},
      // Symbolic links are never followed, wherever they lead.
      {"/tok" + r + "/library/escape.mp4", 403},
      {"/tok" + r + "/library/out/secret.txt", 403},
      {"/tok" + r + "/library/alias.mp4", 403},
      {"/tok/etc/passwd", 403},
      {"/tok" + r + "-other.txt", 403},  // a sibling whose name starts like the root
      {"/tok" + r, 403},                 // the root itself
      {"/tok" + r + "/library/%zz.mp4", 400},
      {"/tok" + r + "/library/%00.mp4", 400},
      {"/tok" + r + "/library/clip.mp4%", 400},
      {"tok/x", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.target, root).first, c.status) << c.target;
  // The status alone would not show that the right file was opened.
  EXPECT_EQ(lookup("/tok" + r + "/library/clip.mp4", root).second, "0123456789");
}

// A scene's own address reaches its folder and nothing else.
TEST_F(AssetFiles, SceneAddressesReachOnlyTheirFolder) {
  const std::string folder = (root / "library" / "scene one").string();
  write(root / "library" / "scene one" / "index.html", "scene");
  fs::create_directories(root / "library" / "scene one" / "js");
  write(root / "library" / "scene one" / "js" / "a.js", "a");
  // Lies in the data folder but above the library, so it is a real file that the climbing targets
  // below would reach if they were let through.
  write(root / "config.json", "{\"volume\":0.3}");
  // The mac is taken over the plain path, while the target carries the same path encoded; the two
  // match only after the segment is decoded.
  const std::string mac = scene_mac("key", folder);
  const std::string scene = "/scene/" + mac + "/" + encode_all(folder) + "/";
  const std::string library = (root / "library").string();
  // The folder does not exist yet; a mac depends only on the key and the path's text.
  const std::string other = (root / "library" / "scene two").string();
  fs::create_directories(root / "library" / "scene two");
  write(root / "library" / "scene two" / "clip.mp4", "two");
  struct Case {
    std::string target;
    int status;
  };
  // A mac that does not belong to the folder segment after it gives 404. A mac that does match
  // gives 403 when the folder may not be a scene's or when the rest of the path climbs out of it.
  // So a valid mac is necessary but not sufficient.
  const Case cases[] = {
      {scene + "index.html", 200},
      {scene + "js/a.js", 200},
      {scene + "js/../style.css", 200},
      {scene + "../config.json", 403},
      {scene + "%2e%2e/%2e%2e/config.json", 403},
      {scene + "..%2F..%2Fconfig.json", 403},
      // What a scene's relative address that climbs out looks like: another folder segment.
      {"/scene/" + mac + "/config.json", 404},
      {"/scene/" + mac + "/" + encode_all(other) + "/clip.mp4", 404},
      {"/scene/" + scene_mac("key", other) + "/" + encode_all(other) + "/clip.mp4", 200},
      // The library folder and the data folder are no scene's folder, whatever their mac.
      {"/scene/" + scene_mac("key", library) + "/" + encode_all(library) + "/clip.mp4", 403},
      {"/scene/" + scene_mac("key", library + "/") + "/" + encode_all(library + "/") + "/clip.mp4",
       403},
      {"/scene/" + scene_mac("key", folder + "/..") + "/" + encode_all(folder + "/..") +
           "/clip.mp4",
       403},
      {"/scene/" + scene_mac("key", root.string()) + "/" + encode_all(root.string()) +
           "/config.json",
       403},
      {"/scene/" + scene_mac("other key", folder) + "/" + encode_all(folder) + "/index.html", 404},
      // A mac for a folder outside the data folder is no way out either.
      {"/scene/" + scene_mac("key", base.string()) + "/" + encode_all(base.string()) +
           "/outside/secret.txt",
       403},
      {"/scene/" + mac + "/" + encode_all(folder), 404},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.target, root).first, c.status) << c.target;
  EXPECT_EQ(lookup(scene + "index.html", root).second, "scene");
  // Without a scene key there are no scene addresses.
  EXPECT_EQ(lookup(scene + "index.html", root, "").first, 404);
}

// A scene page stored alone in the library folder reaches itself and nothing else: not the items
// and thumbnails beside it.
TEST_F(AssetFiles, AScenePageAloneReachesOnlyItself) {
  const fs::path page = root / "library" / "w1.html";
  write(page, "alone");
  fs::create_directories(root / "library" / "thumbs");
  write(root / "library" / "thumbs" / "w2.jpg", "thumb");
  // Taken over the page's own path and not its folder's, which is why the neighbours in the
  // library stay out of reach.
  const std::string mac = scene_mac("key", page.string());
  // No trailing slash: the page is the last segment, and a browser replaces the last segment when
  // it resolves a relative address.
  const std::string alone = "/scene/" + mac + "/" + encode_all(page.string());
  const std::string library = (root / "library").string();
  struct Case {
    std::string target;
    int status;
  };
  const Case cases[] = {
      {alone, 200},
      {alone + "?thumb=1", 200},
      // Where its relative addresses lead: the page segment is gone, no mac matches.
      {"/scene/" + mac + "/clip.mp4", 404},
      {"/scene/" + mac + "/thumbs/w2.jpg", 404},
      {"/scene/" + mac + "/" + encode_all(library) + "/clip.mp4", 404},
      // The page's mac is no folder's mac: nothing lies below a page.
      {alone + "/clip.mp4", 404},
      {alone + "/../clip.mp4", 403},
      // A page outside the library folder, or the library folder itself, is no scene.
      {"/scene/" + scene_mac("key", library) + "/" + encode_all(library), 403},
      {"/scene/" + scene_mac("key", (root / "config.json").string()) + "/" +
           encode_all((root / "config.json").string()),
       403},
      {"/scene/" + scene_mac("key", page.string() + "/..") + "/" +
           encode_all(page.string() + "/.."),
       403},
      {"/scene/" + scene_mac("key", "w1.html") + "/w1.html", 403},
  };
  // The cases above hold only strings, so the file can be written now. With it in place, the 403
  // for config.json is a refusal of an existing file.
  write(root / "config.json", "{}");
  for (const auto& c : cases) EXPECT_EQ(lookup(c.target, root).first, c.status) << c.target;
  EXPECT_EQ(lookup(alone, root).second, "alone");
}

// The other tests build their targets with scene_mac itself and would agree with any consistent
// function. This one ties it to a published value, and so fixes the argument order, key before
// message, and the lowercase hex output.
TEST(AssetSceneMac, IsHmacSha256) {
  // RFC 4231, test case 2.
  EXPECT_EQ(scene_mac("Jefe", "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(AssetRanges, ReadsRangeHeaders) {
  struct Case {
    const char* header;
    uint64_t size;
    RangeAnswer answer;
    uint64_t first, last;
  };
  // Both ends of a range are inclusive. For 10 bytes a suffix of 3 starts at 10 - 3 = 7 and ends
  // at 9, and an end of 100 becomes 9. A start too large for uint64_t counts as past the end and
  // must not wrap round to a valid offset.
  const Case cases[] = {
      {"bytes=0-0", 10, RangeAnswer::Partial, 0, 0},  // first byte
      {"bytes=9-9", 10, RangeAnswer::Partial, 9, 9},  // last byte
      {"bytes=9-", 10, RangeAnswer::Partial, 9, 9},
      {"bytes=2-", 10, RangeAnswer::Partial, 2, 9},
      {"bytes=2-100", 10, RangeAnswer::Partial, 2, 9},      // end clamped
      {"bytes=-3", 10, RangeAnswer::Partial, 7, 9},         // suffix
      {"bytes=-30", 10, RangeAnswer::Partial, 0, 9},        // suffix longer than the file
      {"bytes=10-", 10, RangeAnswer::Unsatisfiable, 0, 0},  // past the end
      {"bytes=10-20", 10, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-0", 10, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::Unsatisfiable, 0, 0},  // empty file
      {"bytes=99999999999999999999999-", 10, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=5-2", 10, RangeAnswer::Whole, 0, 0},      // invalid: ignored
      {"bytes=0-1,4-5", 10, RangeAnswer::Whole, 0, 0},  // several: whole file
      {"items=0-1", 10, RangeAnswer::Whole, 0, 0},
      {"bytes=a-b", 10, RangeAnswer::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange range;
    EXPECT_EQ(read_range(c.header, c.size, range), c.answer) << c.header;
    // In the other cases the zeros in the table are fillers and are not compared.
    if (c.answer == RangeAnswer::Partial) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.last, c.last) << c.header;
    }
  }
}

// Letter case does not matter, and only the last path component counts: the dot in dir.mp4/file
// belongs to a folder, so the file has no extension and gets the generic type.
TEST(AssetTypes, ByExtension) {
  EXPECT_EQ(asset_content_type("/x/a.MP4"), "video/mp4");
  EXPECT_EQ(asset_content_type("a.mov"), "video/quicktime");
  EXPECT_EQ(asset_content_type("a.m4v"), "video/x-m4v");
  EXPECT_EQ(asset_content_type("a.webm"), "video/webm");
  EXPECT_EQ(asset_content_type("a.jpg"), "image/jpeg");
  EXPECT_EQ(asset_content_type("index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(asset_content_type("noext"), "application/octet-stream");
  EXPECT_EQ(asset_content_type("dir.mp4/file"), "application/octet-stream");
}

// ---- over a socket ----

struct Response {
  // Stays 0 when the connection failed or no complete head came back.
  int status = 0;
  std::string head;
  std::string body;
  // Searching from the preceding line break keeps a name from matching inside a longer one. The
  // match is case-sensitive, and an absent header reads as an empty string.
  std::string header(const std::string& name) const {
    auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // Skips the line break, the name, the colon and the space: for Allow that is 5 + 4 = 9
    // characters.
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

// Sends the raw text and reads until the connection ends, so it returns only once the server
// closes. A request that leaves the connection open would make it wait.
Response fetch(uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
  ::close(fd);
  Response r;
  auto end = all.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  // Keeps the line break of the last header, which header() needs to find where that value ends.
  r.head = all.substr(0, end + 2);
  r.body = all.substr(end + 4);
  // The status line starts with HTTP/1.1 and a space, 9 characters, followed by the three digits.
  r.status = std::atoi(r.head.substr(9, 3).c_str());
  return r;
}

class AssetServerLive : public AssetFiles {
 protected:
  void SetUp() override {
    AssetFiles::SetUp();
    restart(AssetServerOptions{});
  }
  // Destroys the running server before the next one starts, and sets the root itself, so callers
  // fill in only the other options. Port, token and scene key must be read from the new server
  // afterwards.
  void restart(AssetServerOptions options) {
    server.reset();
    options.root = root;
    auto started = AssetServer::start(options);
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
  }
  void TearDown() override {
    // The server goes before the files it serves.
    server.reset();
    AssetFiles::TearDown();
  }
  // Takes an absolute file path, whose leading slash separates it from the token.
  Response get(const std::string& path, const std::string& extra = "",
               const std::string& method = "GET") {
    return fetch_target("/" + server->token() + path, extra, method);
  }
  // Extra headers must each end with their own line break. The Connection: close header is what
  // lets fetch() finish.
  Response fetch_target(const std::string& target, const std::string& extra = "",
                        const std::string& method = "GET") {
    return fetch(server->port(), method + " " + target +
                                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                     extra + "\r\n");
  }
  std::unique_ptr<AssetServer> server;
};

TEST_F(AssetServerLive, ServesWholeFilesAndRanges) {
  EXPECT_EQ(server->token().size(), 32u);
  EXPECT_EQ(server->base_url(),
            "http://127.0.0.1:" + std::to_string(server->port()) + "/" + server->token());
  std::string clip = root.string() + "/library/clip.mp4";

  auto whole = get(clip);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(whole.header("Content-Type"), "video/mp4");
  EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
  EXPECT_EQ(whole.header("Access-Control-Allow-Origin"), "tidemark://localhost");
  EXPECT_EQ(get(root.string() + "/library/alias.mp4").status, 403) << "links are not followed";

  // Bytes 2 to 4 inclusive are three characters, and the header adds the full size, 10.
  auto part = get(clip, "Range: bytes=2-4\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "234");
  EXPECT_EQ(part.header("Content-Range"), "bytes 2-4/10");

  auto suffix = get(clip, "Range: bytes=-1\r\n");
  EXPECT_EQ(suffix.status, 206);
  EXPECT_EQ(suffix.body, "9");

  auto past = get(clip, "Range: bytes=10-\r\n");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("Content-Range"), "bytes */10");

  // HEAD announces the length a GET would have and sends no body.
  auto head = get(clip, "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "10");
  EXPECT_EQ(head.body, "");

  auto empty = get(root.string() + "/library/empty.png");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.header("Content-Length"), "0");

  auto spaced = get(root.string() + "/library/scene%20one/style.css");
  EXPECT_EQ(spaced.body, "body{}");
  EXPECT_EQ(spaced.header("Content-Type"), "text/css; charset=utf-8");
}

TEST_F(AssetServerLive, RefusesWithoutReadingAnything) {
  std::string r = root.string();
  EXPECT_EQ(get(r + "/library/escape.mp4").status, 403);
  EXPECT_EQ(get(r + "/library/%2e%2e/%2e%2e/outside/secret.txt").status, 403);
  EXPECT_EQ(get("/etc/passwd").status, 403);
  EXPECT_EQ(get(r + "/library/missing.mp4").status, 404);
  // Built by hand because get() would put the right token in.
  EXPECT_EQ(fetch(server->port(),
                  "GET /wrongtoken" + r + "/library/clip.mp4 HTTP/1.1\r\nConnection: close\r\n\r\n")
                .status,
            404);
  auto post = get(r + "/library/clip.mp4", "", "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.header("Allow"), "GET, HEAD");
  // Nothing here asks for a close, so fetch() returns only because the server ends the connection
  // after the error.
  EXPECT_EQ(fetch(server->port(), "garbage\r\n\r\n").status, 400);
  EXPECT_EQ(
      fetch(server->port(), "GET /x HTTP/1.1\r\n" + std::string(20000, 'a') + "\r\n\r\n").status,
      431);
  for (const auto& refused : {get(r + "/library/escape.mp4"), get("/etc/passwd")}) {
    EXPECT_EQ(refused.body.find("secret"), std::string::npos);
  }
}

TEST_F(AssetServerLive, KeepsConnectionsAliveForSeveralRequests) {
  std::string clip = root.string() + "/library/clip.mp4";
  // Has no Connection header, so HTTP/1.1 keeps the connection open for the request behind it.
  // Only the second one asks for a close.
  std::string one = "GET /" + server->token() + clip + " HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n";
  std::string last = "GET /" + server->token() + clip +
                     " HTTP/1.1\r\nRange: bytes=8-9\r\nConnection: close\r\n\r\n";
  // fetch() splits at the first blank line, so the body holds the bytes 01 followed by the
  // complete second answer, whose last two bytes are 89.
  auto r = fetch(server->port(), one + last);  // pipelined on one connection
  EXPECT_EQ(r.status, 206);
  EXPECT_NE(r.body.find("HTTP/1.1 206"), std::string::npos);  // the second answer follows
  EXPECT_EQ(r.body.substr(r.body.size() - 2), "89");
}

TEST_F(AssetServerLive, StopsWithOpenConnections) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::send(fd, "GET /", 5, MSG_NOSIGNAL);  // a request that never ends
  // Gives the server time to accept the connection and start reading, so that stop() meets it in
  // mid-request.
  usleep(50 * 1000);
  server->stop();  // must not wait for the idle timeout
  ::close(fd);
  // Getting here is the result; a stop() that waited on the open connection would show as a delay
  // or a hang.
  SUCCEED();
}

TEST_F(AssetServerLive, ScenesReadTheirOwnFolderFromAnyOrigin) {
  write(root / "library" / "scene one" / "index.html", "scene");
  write(root / "config.json", "{\"volume\":0.3}");
  std::string folder = (root / "library" / "scene one").string();
  // Uses the running server's own key, since a mac made with another key would not match.
  std::string scene = "/scene/" + scene_mac(server->scene_key(), folder) + "/" + encode_all(folder);
  EXPECT_EQ(server->scene_key().size(), 64u);
  EXPECT_EQ(server->scene_base(), "http://127.0.0.1:" + std::to_string(server->port()) + "/scene");
  // Browsers send the origin null for pages with an opaque origin, such as sandboxed ones. Scene
  // answers therefore allow any origin, where token addresses name a single one.
  auto page = fetch_target(scene + "/index.html", "Origin: null\r\n");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "scene");
  EXPECT_EQ(page.header("Access-Control-Allow-Origin"), "*");
  auto out = fetch_target(scene + "/../../config.json");
  EXPECT_EQ(out.status, 403);
  EXPECT_EQ(out.body.find("volume"), std::string::npos);
}

// A folder of the path swapped for a link to elsewhere while requests come in: what is served
// always lies inside the data folder.
TEST_F(AssetServerLive, ASwappedFolderNeverLeadsOutside) {
  fs::create_directories(root / "library" / "sw");
  write(root / "library" / "sw" / "file.txt", "inside");
  write(base / "outside" / "file.txt", "secret");
  fs::create_symlink(base / "outside", root / "library" / "swap");
  std::string a = (root / "library" / "sw").string(), b = (root / "library" / "swap").string();
  std::atomic<bool> stop{false};
  // The exchange swaps both names in one atomic step, so sw is at each moment either the real
  // folder or the link, with no gap in between. The thread holds references to stop, a and b, and
  // so must be joined before they go out of scope.
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int inside = 0, leaks = 0, refused = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Ends after three seconds or 4000 counted answers, whichever comes first.
  while (std::chrono::steady_clock::now() < until && inside + refused < 4000) {
    auto r = get(root.string() + "/library/sw/file.txt");
    if (r.body == "secret") ++leaks;
    if (r.status == 200 && r.body == "inside") ++inside;
    if (r.status == 403 || r.status == 404) ++refused;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaks, 0) << "served from outside the data folder";
  // These two checks show that requests met both states; without them, zero leaks could simply
  // mean that the swap was never seen.
  EXPECT_GT(inside, 0) << "the file was served while in place";
  EXPECT_GT(refused, 0) << "the link was met at least once";
}

// Connections that trickle a request head a byte at a time: the program's own requests are
// still answered, and a trickling head ends at its deadline.
TEST_F(AssetServerLive, TricklingHeadsDoNotKeepRequestsOut) {
  AssetServerOptions options;
  // Short enough for the test to see it pass, yet long enough for the requests below to begin
  // while the slow connections are still open.
  options.head_deadline = std::chrono::milliseconds(1500);
  restart(options);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(server->port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> slow;
  // As many slow connections as the server's limit, so the requests below arrive when it is
  // already full.
  for (size_t i = 0; i < options.max_connections; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::send(fd, "G", 1, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      // MSG_DONTWAIT keeps one full socket from holding up the others, and MSG_NOSIGNAL turns a
      // write to a connection the server has closed into an error instead of a signal that would
      // end the process.
      for (int fd : slow) ::send(fd, "E", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Lets the server take in the slow connections before the first real request.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 5; ++i) {
    auto r = get(root.string() + "/library/clip.mp4");
    EXPECT_EQ(r.status, 200) << "request " << i << " while " << slow.size() << " trickle";
    EXPECT_EQ(r.body, "0123456789");
  }
  // One trickling connection on its own reaches its deadline however it keeps sending.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string seen;
  // Only an upper bound against hanging: at one byte per 100 ms, the 1500 ms deadline should fall
  // after about 15 rounds.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool ended = false;
  while (std::chrono::steady_clock::now() < until && !ended) {
    ::send(fd, "x", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[256];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) seen.append(buf, n);
    // The inner loop leaves n at 0 for an orderly close or below 0 for an error. EAGAIN means only
    // that nothing has arrived yet; other errors, such as a reset, also count as the end.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ended = true;
  }
  stop = true;
  trickle.join();
  EXPECT_TRUE(ended) << "a head that never ends is cut off";
  // Seeing nothing is accepted as well, because a reset can discard the 408 answer before it is
  // read.
  EXPECT_TRUE(seen.empty() || seen.starts_with("HTTP/1.1 408")) << seen;
  ::close(fd);
  // Closed only after the trickling thread is joined, since it would otherwise send on descriptors
  // that are closed or already reused.
  for (int s : slow) ::close(s);
}

}  // namespace
}  // namespace tidemark::shell
