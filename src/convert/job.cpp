/*
 * Converts a list of media files one after the other on a detached thread and reports progress as
 * events. start claims the running flag and launches run, which filters the paths, sends images to
 * the injected image function and other kinds through ffmpeg, and emits one progress record that
 * it keeps updating. run frees the flag after its final report, so the next job's reports come
 * after it. The thread count is kept apart from the flag, because a thread still has cleanup to do
 * once the flag is clear.
 */
#include "convert/job.h"

#include <thread>

#include "convert/ffmpeg_road.h"
#include "convert/image_road.h"
#include "core/language.h"
#include "core/run_capture.h"
#include "core/text.h"
#include "mac/probes.h"

namespace tidemark::convert {

namespace {

// Runs its function when the scope ends, whatever way it ends.
template <typename F>
class OnExit {
 public:
  explicit OnExit(F fn) : fn_(std::move(fn)) {}
  ~OnExit() { fn_(); }
  // A copy would run the function a second time, for example counting a thread down twice.
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F fn_;
};

constexpr const char* kDownloadPage = "https://ffmpeg.org/download.html";

}  // namespace

void to_json(json& out, const ConvertProgress& p) {
  out = json::object();
  out["done"] = p.done;
  out["total"] = p.total;
  out["pct"] = p.pct;
  out["file"] = p.file;
  out["finished"] = p.finished;
  out["ok"] = p.ok;
  out["error"] = p.error ? json(*p.error) : json(nullptr);
  out["out"] = p.out ? json(*p.out) : json(nullptr);
}

std::vector<fs::path> convertible_files(const std::vector<std::string>& paths) {
  std::vector<fs::path> files;
  for (const auto& text : paths) {
    fs::path path(text);
    // A pipe, socket or device named like a media file is kept, to fail with its own error.
    std::error_code ec;
    // A dangling link ends here as an error or not_found and is dropped without a report.
    auto type = fs::status(path, ec).type();
    bool file = !ec && type != fs::file_type::not_found && type != fs::file_type::directory;
    if (file && media_kind(path) != "none") files.push_back(std::move(path));
  }
  return files;
}

ConvertDeps ConvertDeps::real() {
  ConvertDeps deps;
  deps.find_ffmpeg = [] { return mac::find_ffmpeg(); };
  deps.convert_image = [](const fs::path& source, std::string_view id) {
    return ::tidemark::convert::convert_image(source, id);
  };
  return deps;
}

Status Converter::start(const std::vector<std::string>& paths, const std::string& format) {
  // The exchange tests and claims the flag in one step, so two callers at once cannot both start a
  // job.
  if (running_.exchange(true)) {
    return fail(core::L("A conversion is already running", "Ya hay una conversión en marcha",
                        "Une conversion est déjà en cours"));
  }
  // Cleared only after the claim, so a refused start leaves the running job's cancel request in
  // place.
  cancel_.store(false);
  {
    std::lock_guard lock(threads_mutex_);
    // Counted before the thread exists, so a wait_idle right after start already waits for it.
    ++threads_;
  }
  // Keeps the converter alive until the detached thread ends. It needs the object to be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  try {
    std::thread([self, paths, format] {
      // Declared before run is called, so the count falls after run has sent its last report and
      // cleared the flag.
      OnExit count([&] {
        std::lock_guard lock(self->threads_mutex_);
        --self->threads_;
        self->threads_cv_.notify_all();
      });
      self->run(paths, format);
    }).detach();
  } catch (const std::exception& e) {
    {
      // No thread was created to undo the count and the flag, so both are put back here.
      std::lock_guard lock(threads_mutex_);
      --threads_;
      threads_cv_.notify_all();
    }
    running_.store(false);
    return fail(e.what());
  }
  return ok();
}

void Converter::emit(const ConvertProgress& progress) {
  app_.events.emit_to("isla", "isla:convert", json(progress));
}

void Converter::run(std::vector<std::string> paths, std::string format) {
  ConvertProgress p;
  // The busy flag is cleared and the final report sent however the job ends.
  OnExit finish([&] {
    p.finished = true;
    // An exception leaving a destructor would end the program, and the flag below must be cleared
    // in any case.
    try {
      emit(p);
    } catch (...) {
    }
    running_.store(false);
  });
  try {
    std::vector<fs::path> files = convertible_files(paths);
    p.total = files.size();
    // Looked up once for the whole job. A missing ffmpeg does not stop it here, since images are
    // converted without it.
    std::optional<fs::path> ffmpeg = deps_.find_ffmpeg ? deps_.find_ffmpeg() : std::nullopt;
    bool cancelled = false;
    for (const auto& file : files) {
      if (cancel_.load()) {
        p.error = cancelled_text();
        cancelled = true;
        break;
      }
      p.file = file_name_text(file);
      p.pct = 0;
      emit(p);
      Result<fs::path> result = fail(std::string());
      // An exception becomes the error of this one file, and the loop goes on with the next.
      try {
        if (!names_regular_file(file)) {
          // Never opened: reading a pipe would wait for a writer.
          result = fail(not_regular_error());
        } else if (media_kind(file) == "image") {
          result = deps_.convert_image(file, format);
        } else {
          result = convert_with_ffmpeg(ffmpeg, file, format, cancel_, [&](double pct) {
            p.pct = pct;
            emit(p);
          });
        }
      } catch (const std::exception& e) {
        result = fail(core::lossy_utf8(e.what()));
      }
      // Error and output each keep their latest value. If the second of three files fails, the job
      // ends with done 3, ok 2, the second's error and the third's output.
      if (result) {
        ++p.ok;
        p.out = core::lossy_utf8(result->native());
      } else {
        p.error = result.error();
      }
      ++p.done;
    }
    // A job cancelled after 2 of 5 files reports 1.0 with done 2; one cancelled before its first
    // file, or without convertible files, reports 0.
    p.pct = cancelled ? (p.done > 0 ? 1.0 : 0.0) : (files.empty() ? 0.0 : 1.0);
  } catch (const std::exception& e) {
    p.error = core::lossy_utf8(e.what());
    p.pct = p.done > 0 ? 1.0 : 0.0;
  }
}

void Converter::wait_idle() {
  std::unique_lock lock(threads_mutex_);
  threads_cv_.wait(lock, [&] { return threads_ == 0; });
}

Status Converter::install_ffmpeg() {
  // The first path that exists decides: if its Terminal script cannot be started, the download
  // page opens and the remaining paths are not tried.
  for (const auto& brew : deps_.brew_paths) {
    std::error_code ec;
    if (!fs::exists(brew, ec)) continue;
    auto started = core::start_detached(
        "osascript", {"-e", "tell application \"Terminal\" to do script \"brew install ffmpeg\""},
        core::Streams::Null);
    if (started) return ok();
    break;
  }
  auto opened = core::start_detached("open", {kDownloadPage}, core::Streams::Null);
  if (!opened) return fail(opened.error());
  return ok();
}

void Converter::pick(std::function<void(json)> done) {
  platform::FileDialogSpec spec;
  spec.title =
      core::L("Choose what to convert", "Elige qué quieres convertir", "Choisissez quoi convertir");
  spec.multiple = true;
  // Shared by the copies std::function makes of the callback, so a dialog that answers twice still
  // calls done once.
  auto once = std::make_shared<std::atomic<bool>>(false);
  app_.shell.run_on_main([&shell = app_.shell, spec, done = std::move(done), once] {
    shell.file_dialog(spec, [done, once](std::vector<std::string> paths) {
      if (once->exchange(true)) return;
      json out = json::array();
      for (auto& p : paths) {
        // Only local file paths are kept.
        if (!p.empty() && p.front() == '/') out.push_back(core::lossy_utf8(p));
      }
      done(std::move(out));
    });
  });
}

}  // namespace tidemark::convert
