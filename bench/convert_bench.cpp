// Conversion figures, each beside its peer in the same run:
//  - pictures: 20 photos of 4000 × 3000 to every image format, by this program's image road, by
//    the vips command run by hand per file, and by ImageMagick's convert per file; wall time and
//    peak memory (largest resident size of one process);
//  - the ffmpeg road: a 30 s clip converted through convert_start beside the same ffmpeg argument
//    list run by hand;
//  - re-encoding: a 4K 10 s clip re-encoded by one job (wall time), then three such videos at once
//    with two encode slots (wall time, most encodes seen running together).
// With "--images FORMAT FILE..." it only converts (the child measured for the picture figures).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "convert/ffmpeg_road.h"
#include "convert/image_road.h"
#include "convert/install.h"
#include "core/app.h"
#include "core/language.h"
#include "core/state.h"
#include "platform/fake/fake_shell.h"

// Each set of figures works in a fresh scratch folder that main makes and removes, and prints its
// own table or line. The picture part goes through run, which starts one child process, waits for
// it and returns its time and peak memory; this program's own conversion is measured the same way,
// by starting its own executable again. The ffmpeg and re-encoding parts instead build a Program
// inside this process, hand it work and block on wait_idle, so the clock covers the whole job. The
// test pictures and clips are generated first, and a clip that can't be made skips its part.
extern char** environ;

namespace fs = std::filesystem;
using namespace tidemark;
using Clock = std::chrono::steady_clock;

namespace {

// Adds user and system time, each turned from seconds and microseconds into milliseconds: 1 s and
// 500,000 µs give 1500.
double cpu_ms(const rusage& ru) {
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(ru.ru_utime) + ms(ru.ru_stime);
}

// CPU time of every child this process has waited for so far.
double children_cpu_ms() {
  // The kernel's total only grows, so a caller reads it before and after a piece of work and
  // subtracts.
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return cpu_ms(ru);
}

// The defaults describe a program that could not be started: ok is false and the figures are zero.
struct Run {
  double cpu_ms = 0;
  double ms = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

// Starts argv_in[0], looked up on PATH, and blocks until it ends. The time runs from just before
// the start to just after the exit, so process start-up is part of it.
Run run(const std::vector<std::string>& argv_in) {
  std::vector<std::string> args = argv_in;
  std::vector<char*> argv;
  // The pointers lead into the strings of args, a private copy, because the spawn call wants
  // writable char pointers. Neither args nor its strings may change between here and the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Both output streams go to /dev/null, so a child's messages neither mix with the printed table
  // nor cost terminal time. A failure shows only through ok.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid = 0;
  Run r;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return r;
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  rusage ru{};
  // wait4 gives the usage of just this child, where RUSAGE_CHILDREN would mix in the earlier ones,
  // and its peak memory could then never fall from one run to the next.
  wait4(pid, &status, 0, &ru);
  r.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  r.max_rss_kib = ru.ru_maxrss;
  r.cpu_ms = cpu_ms(ru);
  // A child killed by a signal has no exit code, so WIFEXITED is checked first and such a run
  // counts as failed.
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// Several runs added up (time) and their largest process (memory).
struct Total {
  double ms = 0;
  long max_rss_kib = 0;
  // Starts true and is and-ed with each run, so one failed run marks the whole total.
  bool ok = true;
  void add(const Run& r) {
    ms += r.ms;
    // The runs follow one another, so their memory is never held together: 100,000 and 140,000 KiB
    // give 140,000, not the sum.
    max_rss_kib = std::max(max_rss_kib, r.max_rss_kib);
    ok = ok && r.ok;
  }
};

// Sorts its own copy, so the caller's order stays. It needs at least one value; three values give
// the one at index 1, and an even number gives the upper of the middle two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Builds one picture from three different bands (a wave pattern, a left-to-right ramp and blurred
// noise) and saves it as a JPEG of quality 90.
void make_photo(const fs::path& path) {
  using vips::VImage;
  auto sines = VImage::sines(4000, 3000, VImage::option()->set("hfreq", 7.0)->set("vfreq", 5.0));
  auto xyz = VImage::xyz(4000, 3000);
  auto noise = VImage::gaussnoise(4000, 3000, VImage::option()->set("sigma", 18.0));
  // The sine values lie between -1 and 1, so this band runs from 28 to 228 and stays inside a
  // byte.
  VImage r = sines * 100 + 128;
  // The x coordinate runs from 0 to 3999, which scales to 0 up to about 254.9.
  VImage g = xyz[0] * (255.0 / 4000);
  VImage b = noise.gaussblur(1.5);
  // The bands are floating point until the cast makes them bytes. The copy then changes only the
  // colour label, so that the saver takes the three bands as sRGB.
  r.bandjoin({g, b})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .jpegsave(path.c_str(), VImage::option()->set("Q", 90));
}

// Expects the format in argv[2] and the files after it. The first failing file ends the process
// with code 1, which run in the parent reports as a failed run.
int images_only(int argc, char** argv) {
  convert::ensure_vips();
  std::string format = argv[2];
  for (int i = 3; i < argc; ++i) {
    auto out = convert::convert_image(argv[i], format);
    if (!out) {
      std::cerr << out.error() << "\n";
      return 1;
    }
  }
  return 0;
}

// The vips and convert command lines for one file and format.
std::vector<std::string> vips_line(const std::string& fmt, const fs::path& in,
                                   const fs::path& dir) {
  // The square brackets after an output name are save options that vips itself reads from the
  // argument. No shell is involved, so they need no quoting.
  std::string stem = in.stem().string();
  if (fmt == "jpg") return {"vips", "copy", in, (dir / (stem + ".jpg")).string() + "[Q=75]"};
  if (fmt == "png") return {"vips", "copy", in, (dir / (stem + ".png")).string()};
  if (fmt == "webp") return {"vips", "copy", in, (dir / (stem + ".webp")).string() + "[lossless]"};
  if (fmt == "bmp") return {"vips", "copy", in, (dir / (stem + ".bmp")).string()};
  // Only the shrinking step: the .v file is vips' own format and is the input of the magicksave
  // step in picture_figures, so the two names must agree.
  if (fmt == "ico") return {"vips", "thumbnail", in, (dir / (stem + ".v")).string(), "256"};
  // Reached for whatever is not named above; picture_figures uses it for "half", scaling 4000x3000
  // to 2000x1500.
  return {"vips", "resize", in, (dir / (stem + "-half.jpg")).string() + "[Q=75]", "0.5"};
}
std::vector<std::string> magick_line(const std::string& fmt, const fs::path& in,
                                     const fs::path& dir) {
  std::string stem = in.stem().string();
  // An absolute path, so PATH plays no part in which convert runs.
  const std::string im = "/usr/bin/convert";
  if (fmt == "jpg") return {im, in, "-quality", "75", (dir / (stem + ".jpg")).string()};
  if (fmt == "png") return {im, in, (dir / (stem + ".png")).string()};
  if (fmt == "webp") {
    return {im, in, "-define", "webp:lossless=true", (dir / (stem + ".webp")).string()};
  }
  if (fmt == "bmp") return {im, in, (dir / (stem + ".bmp")).string()};
  // ImageMagick keeps the proportions inside the given box, so 4000x3000 becomes 256x192.
  if (fmt == "ico") return {im, in, "-resize", "256x256", (dir / (stem + ".ico")).string()};
  // The same half size and JPEG quality as the last case of vips_line, to keep the two comparable.
  return {im, in, "-resize", "50%", "-quality", "75", (dir / (stem + "-half.jpg")).string()};
}

// Keeps a file only if its name starts with "photo", holds no space and ends in .jpg. So
// photo03.jpg stays, while photo03.png and "photo03 (1).jpg" are removed.
void clear_outputs(const fs::path& dir) {
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind("photo", 0) != 0 ||
        e.path().filename().string().find(' ') != std::string::npos ||
        e.path().extension() != ".jpg") {
      fs::remove_all(e.path());
    }
  }
}

void picture_figures(const fs::path& self, const fs::path& work) {
  fs::path photos = work / "photos";
  fs::create_directories(photos);
  make_photo(photos / "photo00.jpg");
  std::vector<std::string> files = {(photos / "photo00.jpg").string()};
  for (int i = 1; i < 20; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo%02d.jpg", i);
    // Copies of one picture, so each file costs the same to convert. copy_file throws when the
    // target exists, so the photos folder must be new.
    fs::copy_file(photos / "photo00.jpg", photos / name);
    files.push_back((photos / name).string());
  }
  fs::path other = work / "other";
  fs::create_directories(other);
  std::printf("pictures: 20 photos of 4000x3000 (JPEG), totals per format\n");
  std::printf("%-5s %10s %10s %7s %12s %7s   %s\n", "fmt", "ours ms", "vips ms", "ratio",
              "convert ms", "faster", "peak MiB ours / vips / convert");
  for (std::string fmt : {"jpg", "png", "webp", "bmp", "ico", "half"}) {
    // Results of the format before are cleared first, so that each format starts with only the
    // source photos in place.
    clear_outputs(photos);
    fs::remove_all(other);
    fs::create_directories(other);
    std::vector<std::string> ours = {self.string(), "--images", fmt};
    // All 20 files go to a single child, so its start-up is paid once, while the vips and convert
    // totals below pay it for each file.
    ours.insert(ours.end(), files.begin(), files.end());
    Run o = run(ours);
    Total v, m;
    for (auto& f : files) {
      v.add(run(vips_line(fmt, f, other)));
      // The vips command saves an icon only through ImageMagick's saver, in a second step.
      if (fmt == "ico") {
        fs::path small = other / (fs::path(f).stem().string() + ".v");
        // Added to the same total, so the icon figure for vips is the time of both steps and the
        // larger of their two peaks.
        v.add(run({"vips", "magicksave", small.string(),
                   (other / (fs::path(f).stem().string() + ".ico")).string(), "--format", "ico"}));
      }
    }
    // Emptied again so that convert, like vips before it, writes into an empty folder.
    fs::remove_all(other);
    fs::create_directories(other);
    for (auto& f : files) m.add(run(magick_line(fmt, f, other)));
    // The two ratios point in opposite directions. With 2000 ms here, 4000 ms for vips and 8000 ms
    // for convert, "ratio" is 0.50x (below 1 is quicker than vips) and "faster" is 4.00x (above 1
    // is quicker than convert).
    std::printf("%-5s %10.0f %10.0f %6.2fx %12.0f %6.2fx   %.0f / %.0f / %.0f%s\n", fmt.c_str(),
                o.ms, v.ms, o.ms / v.ms, m.ms, m.ms / o.ms, o.max_rss_kib / 1024.0,
                v.max_rss_kib / 1024.0, m.max_rss_kib / 1024.0,
                (o.ok && v.ok && m.ok) ? "" : "  (a run failed)");
  }
}

// A program over the fake shell with the conversion installed.
struct Program {
  // Members are built in this order and destroyed in reverse. The later ones hold references to
  // the earlier ones, so the order must stay.
  platform::FakeShell shell;
  shell::Events events{shell};
  core::Runtime runtime;
  core::Dispatcher dispatcher{runtime};
  core::App app{shell, events, runtime, dispatcher, {}, nullptr};
  convert::Installed parts;
  explicit Program(const fs::path& data, unsigned parallel) {
    auto state = std::make_shared<core::AppState>();
    state->data_dir = data;
    // One primary 2560x1440 monitor with one status entry to match; the re-encoding line printed
    // below speaks of 1440p accordingly.
    core::MonitorInfo m;
    m.w = 2560;
    m.h = 1440;
    m.primary = true;
    state->monitors = {m};
    state->statuses.assign(1, {});
    app.state = state;
    auto c = convert::ConvertDeps::real();
    auto r = convert::ReencodeDeps::real();
    r.max_parallel = parallel;
    // Replaces the re-encoder's pause with nothing, so waits asked for through this hook don't
    // enter the measured time.
    r.sleep = [](std::chrono::milliseconds) {};
    parts = convert::install_with(app, c, r);
    // Without recording, ffmpeg_figures would have no events to count.
    events.record(true);
  }
  // Lets running conversions finish, then stops the re-encoder and waits for it, so that no job is
  // still at work when the members it uses are destroyed.
  ~Program() {
    parts.converter->wait_idle();
    parts.reencoder->stop();
    parts.reencoder->wait_idle();
  }
};

// The -y lets ffmpeg overwrite without asking. A missing ffmpeg and a failed run both give false.
bool ffmpeg_ok(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return run(all).ok;
}

void ffmpeg_figures(const fs::path& work) {
  fs::path dir = work / "clip";
  fs::create_directories(dir);
  fs::path clip = dir / "clip.mkv";
  if (!ffmpeg_ok({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=30", "-f", "lavfi",
                  "-i", "sine=frequency=330:duration=30", "-c:v", "libx264", "-preset", "ultrafast",
                  "-c:a", "aac", "-shortest", clip.string()})) {
    std::printf("ffmpeg road: could not make the clip\n");
    return;
  }
  Program program(work / "data", 1);
  auto plan = convert::ffmpeg_plan("mp4");
  std::vector<double> ours, hand, ours_cpu, hand_cpu;
  for (int i = 0; i < 3; ++i) {
    // Removed before each of the two conversions in a round, so both write to a name that is free.
    fs::remove(dir / "clip.mp4");
    // Cleared in each round, so the count after the loop covers the last round only.
    program.events.clear_recorded();
    double cpu0 = children_cpu_ms();
    rusage self0{};
    getrusage(RUSAGE_SELF, &self0);
    auto t0 = Clock::now();
    (void)program.parts.converter->start({clip.string()}, "mp4");
    program.parts.converter->wait_idle();
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    rusage self1{};
    getrusage(RUSAGE_SELF, &self1);
    ours_cpu.push_back(children_cpu_ms() - cpu0 + cpu_ms(self1) - cpu_ms(self0));
    fs::remove(dir / "clip.mp4");
    // Progress is asked for here too, so ffmpeg does the same reporting work; run sends it to
    // /dev/null. With -nostdin ffmpeg does not read the terminal.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-progress",
                                     "pipe:1",
                                     "-nostats",
                                     "-i",
                                     convert::ffmpeg_path_arg(clip)};
    args.insert(args.end(), plan->args.begin(), plan->args.end());
    args.push_back(convert::ffmpeg_path_arg(dir / "clip.mp4"));
    Run h = run(args);
    hand.push_back(h.ms);
    hand_cpu.push_back(h.cpu_ms);
  }
  size_t events = 0;
  for (auto& e : program.events.recorded()) events += e.name == "isla:convert";
  // A ratio above 1 is the cost added around ffmpeg: medians of 1050 ms and 1000 ms print 1.050.
  std::printf(
      "ffmpeg road: 30 s clip 640x360 to mp4, median of 3: convert_start %.0f ms, by hand "
      "%.0f ms, ratio %.3f (%zu progress events in the last run)\n",
      median(ours), median(hand), median(ours) / median(hand), events);
}

void reencode_figures(const fs::path& work) {
  fs::path data = work / "reencode";
  fs::create_directories(data / "library");
  fs::path clip = work / "uhd.mp4";
  if (!ffmpeg_ok({"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10", "-c:v",
                  "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip.string()})) {
    std::printf("re-encoding: could not make the 4K clip\n");
    return;
  }
  // Gives the program a video of its own: a fresh copy of the clip in the library folder and an
  // item that points to it. The thumbnail is only a name, as no such file is made here. The lock
  // is held to the end of the lambda and so covers the push_back.
  auto add = [&](Program& p, const std::string& id) {
    fs::path src = data / "library" / (id + ".mp4");
    fs::copy_file(clip, src, fs::copy_options::overwrite_existing);
    core::Item item;
    item.id = id;
    item.name = id;
    item.kind = "video";
    item.src = src.string();
    item.thumb = "t.jpg";
    item.size = fs::file_size(src);
    auto lock = p.app.state->lock();
    p.app.state->library.push_back(item);
  };
  {
    // The braces end this program, and its destructor waits for its work, before the next one
    // starts; the two never compete for the processor.
    Program one(data, 2);
    add(one, "solo");
    auto t0 = Clock::now();
    one.parts.reencoder->spawn("solo", false);
    one.parts.reencoder->wait_idle();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("re-encoding: one 4K 10 s clip (30 fps) to 1440p: %.1f s\n", ms / 1000);
  }
  {
    // A new state with its own library, so optimize_all finds a, b and c here but not the earlier
    // "solo" item.
    Program three(data, 2);
    for (const char* id : {"a", "b", "c"}) add(three, id);
    auto t0 = Clock::now();
    size_t n = three.parts.reencoder->optimize_all();
    three.parts.reencoder->wait_idle();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf(
        "re-encoding: %zu such clips at once with 2 encode slots: %.1f s, at most %u encodes "
        "ran together\n",
        n, ms / 1000, three.parts.reencoder->peak_encodes());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before anything else, so the measured child makes no scratch folder and runs no
  // benchmark.
  if (argc >= 3 && std::string(argv[1]) == "--images") return images_only(argc, argv);
  convert::ensure_vips();
  core::set_ui_language(core::Lang::En);
  // mkdtemp replaces the X characters inside this string, which is why it is a named, writable
  // one.
  std::string pattern = (fs::temp_directory_path() / "tidemark-convert-bench-XXXXXX").string();
  fs::path work = ::mkdtemp(pattern.data());
  // The real path of this executable, so the child is the same program whatever name or folder it
  // was started from.
  fs::path self = fs::read_symlink("/proc/self/exe");
  // "--only pictures|ffmpeg|reencode" runs one part.
  std::string only = argc >= 3 && std::string(argv[1]) == "--only" ? argv[2] : "";
  if (only.empty() || only == "pictures") picture_figures(self, work);
  if (only.empty() || only == "ffmpeg") ffmpeg_figures(work);
  if (only.empty() || only == "reencode") reencode_figures(work);
  std::error_code ec;
  // The error code form keeps a failed clean-up from throwing after the figures are printed.
  fs::remove_all(work, ec);
  return 0;
}
