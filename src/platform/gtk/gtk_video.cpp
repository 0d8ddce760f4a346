#include "platform/gtk/gtk_video.h"

#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "common/log.h"

namespace tidemark::platform::gtk {
namespace {

// playbin's flags: video, audio, volume in software.
constexpr guint kFlagVideo = 0x1;
constexpr guint kFlagAudio = 0x2;
constexpr guint kFlagSoftVolume = 0x10;

// Larger videos are refused before they are decoded (a single 16384 × 16384 frame is 1 GiB).
constexpr int kMaxSide = 8192;

std::string seconds_text(gint64 ns) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ns) / 1e9);
  return buf;
}

std::string gst_missing() {
  GError* error = nullptr;
  if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, &error)) {
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return "GStreamer cannot start (" + why + ")";
  }
  for (const char* name : {"playbin", "gtksink"}) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (f == nullptr) return std::string("the GStreamer element ") + name + " is missing";
    gst_object_unref(f);
  }
  return {};
}

}  // namespace

struct GtkVideo::Layer {
  GtkVideo* owner = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* outer = nullptr;     // overlay: video area, web view on top
  GtkWidget* area = nullptr;      // overlay: backdrop, players above it in order of opening
  GtkWidget* backdrop = nullptr;  // black
  std::map<uint64_t, std::unique_ptr<Player>> players;
  uint64_t order = 0;  // opening order of the players, for their stacking
};

struct GtkVideo::Player {
  GtkVideo* owner = nullptr;
  Layer* layer = nullptr;
  std::string label;
  uint64_t id = 0;
  uint64_t serial = 0;  // never given to another player
  std::string name;     // "<label>#<id>" for the log
  std::filesystem::path path;
  GstElement* playbin = nullptr;
  GstElement* sink = nullptr;
  GtkWidget* widget = nullptr;
  guint bus_watch = 0;
  guint fade_timer = 0;
  guint stats_timer = 0;

  VideoFit fit = VideoFit::Cover;
  bool muted = true;
  double volume = 1;
  bool playing = false;
  bool audio = false;  // playbin plays the sound track

  // Opacity and its fade.
  double opacity = 0;
  double fade_from = 0, fade_to = 0, fade_ms = 0;
  std::chrono::steady_clock::time_point fade_start;

  // Natural size of the picture (pixel aspect applied), once known.
  double natural_w = 0, natural_h = 0;
  bool prerolled = false;
  bool seeking = false;
  bool ready = false;
  bool failed = false;
  bool segment_loop = false;
  std::atomic<uint64_t> frames{0};
  uint64_t dropped = 0;

  ~Player();
  void apply(const VideoChange& c);
  void apply_sound();
  void apply_play_state();
  void set_opacity(double o);
  bool fade_step();
  void fail(const std::string& why);
  void read_size();
  void loop_seek(bool flush);
  gint64 position() const;
  std::string stats() const;
};

// ---- players ----

namespace {

gboolean on_fade_tick(gpointer data) {
  auto* p = static_cast<GtkVideo::Player*>(data);
  if (p->fade_step()) return G_SOURCE_CONTINUE;
  p->fade_timer = 0;
  return G_SOURCE_REMOVE;
}

gboolean on_stats_tick(gpointer data) {
  auto* p = static_cast<GtkVideo::Player*>(data);
  log::debug("tidemark: video " + p->name + " " + p->stats());
  return G_SOURCE_CONTINUE;
}

GstPadProbeReturn count_frame(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<GtkVideo::Player*>(data)->frames.fetch_add(1, std::memory_order_relaxed);
  return GST_PAD_PROBE_OK;
}

bool too_large(int w, int h) {
  return w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide;
}

// The size a JPEG picture declares in its frame header (SOF), read before it is decoded; nullopt
// when the data holds no frame header before its scan.
std::optional<std::pair<int, int>> jpeg_size(const uint8_t* d, size_t n) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return std::nullopt;
    uint8_t marker = d[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      i += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // the scan starts, or the end
    size_t length = (size_t{d[i + 2]} << 8) | d[i + 3];
    bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > n) return std::nullopt;
      int h = (d[i + 5] << 8) | d[i + 6];
      int w = (d[i + 7] << 8) | d[i + 8];
      return std::make_pair(w, h);
    }
    if (length < 2) return std::nullopt;
    i += 2 + length;
  }
  return std::nullopt;
}

// What the probes of one decoder share: once a picture is refused, nothing more goes in or out.
struct DecoderGuard {
  std::atomic<bool> refused{false};
  std::atomic<bool> jpeg{false};  // the input is JPEG, whose size only its frames tell
};
using GuardRef = std::shared_ptr<DecoderGuard>;

void drop_guard(gpointer data) {
  delete static_cast<GuardRef*>(data);
}

// Posts the refusal from the decoder (the player fails on it); from then on the decoder's traffic
// stops. A decoder not yet in a pipeline has nowhere to post: the refused caps stay pending and
// come back with the next item, so the refusal is posted then.
void refuse(GstPad* pad, DecoderGuard& guard, int w, int h) {
  GstElement* element = gst_pad_get_parent_element(pad);
  if (element == nullptr) return;
  GError* error = g_error_new(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
                              "a picture of %d x %d is not played", w, h);
  if (gst_element_post_message(element,
                               gst_message_new_error(GST_OBJECT(element), error, nullptr))) {
    guard.refused.store(true);
  }
  g_error_free(error);
  gst_object_unref(element);
}

// The size named by a caps event, when it names one.
std::optional<std::pair<int, int>> caps_size(GstEvent* event, bool* jpeg = nullptr) {
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  const GstStructure* s =
      caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  if (s == nullptr) return std::nullopt;
  if (jpeg) *jpeg = gst_structure_has_name(s, "image/jpeg");
  int w = 0, h = 0;
  if (!gst_structure_get_int(s, "width", &w) || !gst_structure_get_int(s, "height", &h)) {
    return std::nullopt;
  }
  return std::make_pair(w, h);
}

// A decoder's input: pictures too large are refused before a frame is made, whether the stream's
// description or (for JPEG, which carries no other) a frame's own header gives the size.
GstPadProbeReturn check_input(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  DecoderGuard& guard = **static_cast<GuardRef*>(data);
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    if (guard.refused.load()) return GST_PAD_PROBE_DROP;
    if (!guard.jpeg.load()) return GST_PAD_PROBE_OK;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstMapInfo map;
    if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    auto size = jpeg_size(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    // A size of 0 (given later in the stream) is left to the decoder.
    if (!size || (size->first <= kMaxSide && size->second <= kMaxSide)) return GST_PAD_PROBE_OK;
    refuse(pad, guard, size->first, size->second);
    return GST_PAD_PROBE_DROP;
  }
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (event == nullptr || GST_EVENT_TYPE(event) != GST_EVENT_CAPS) {
    return guard.refused.load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  }
  bool jpeg = false;
  auto size = caps_size(event, &jpeg);
  guard.jpeg.store(jpeg);
  if (size && too_large(size->first, size->second)) {
    refuse(pad, guard, size->first, size->second);
    return GST_PAD_PROBE_DROP;
  }
  return guard.refused.load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// A decoder's output: the size it found while reading the stream, before the frame goes on.
GstPadProbeReturn check_output(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  DecoderGuard& guard = **static_cast<GuardRef*>(data);
  GstEvent* event =
      (info->type & GST_PAD_PROBE_TYPE_BUFFER) ? nullptr : GST_PAD_PROBE_INFO_EVENT(info);
  if (event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
    auto size = caps_size(event);
    if (size && too_large(size->first, size->second)) {
      refuse(pad, guard, size->first, size->second);
      return GST_PAD_PROBE_DROP;
    }
  }
  return guard.refused.load() ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// Every decoder of pictures (video and still-image codecs inside a container alike) is watched.
void on_element_setup(GstElement*, GstElement* element, gpointer) {
  GstElementFactory* factory = gst_element_get_factory(element);
  const char* klass =
      factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
  if (klass == nullptr || !std::strstr(klass, "Decoder")) return;
  if (!std::strstr(klass, "Video") && !std::strstr(klass, "Image")) return;
  auto guard = std::make_shared<DecoderGuard>();
  constexpr auto kTraffic =
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER);
  if (GstPad* pad = gst_element_get_static_pad(element, "sink")) {
    gst_pad_add_probe(pad, kTraffic, check_input, new GuardRef(guard), drop_guard);
    gst_object_unref(pad);
  }
  if (GstPad* pad = gst_element_get_static_pad(element, "src")) {
    gst_pad_add_probe(pad, kTraffic, check_output, new GuardRef(guard), drop_guard);
    gst_object_unref(pad);
  }
}

gboolean on_bus(GstBus*, GstMessage* msg, gpointer data) {
  auto* p = static_cast<GtkVideo::Player*>(data);
  if (p->failed) return G_SOURCE_CONTINUE;
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* detail = nullptr;
      gst_message_parse_error(msg, &error, &detail);
      std::string why = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      g_free(detail);
      p->fail(why);
      break;
    }
    case GST_MESSAGE_ASYNC_DONE:
      if (!p->prerolled) {
        p->prerolled = true;
        gint videos = 0;
        g_object_get(p->playbin, "n-video", &videos, nullptr);
        if (videos <= 0) {
          p->fail("the file holds no picture");
          break;
        }
        p->read_size();
        // Loop by segments: the wrap needs no flush, so no black frame and no pause.
        p->seeking =
            gst_element_seek(p->playbin, 1.0, GST_FORMAT_TIME,
                             static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_SEGMENT),
                             GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, -1);
        p->segment_loop = p->seeking;
        if (p->seeking) break;
      } else if (p->seeking) {
        p->seeking = false;
      } else {
        break;
      }
      if (!p->ready) {
        p->ready = true;
        gtk_widget_queue_resize(p->layer->area);
        p->owner->post_event(*p, VideoEventKind::Ready);
      }
      p->apply_play_state();
      break;
    case GST_MESSAGE_SEGMENT_DONE:
      p->loop_seek(false);
      break;
    case GST_MESSAGE_EOS:
      // A file that cannot loop by segments starts over.
      p->loop_seek(true);
      break;
    case GST_MESSAGE_QOS:
      if (GST_MESSAGE_SRC(msg) == GST_OBJECT(p->sink)) ++p->dropped;
      break;
    default:
      break;
  }
  return G_SOURCE_CONTINUE;
}

// Places each player where its fit puts the picture; the backdrop fills the area.
gboolean on_child_position(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* out,
                           gpointer data) {
  auto* layer = static_cast<GtkVideo::Layer*>(data);
  GtkAllocation box;
  gtk_widget_get_allocation(GTK_WIDGET(overlay), &box);
  for (auto& [id, p] : layer->players) {
    if (p->widget != child) continue;
    Rect r{0, 0, static_cast<double>(box.width), static_cast<double>(box.height)};
    if (p->natural_w > 0 && p->natural_h > 0) {
      r = video_fit_rect(p->fit, p->natural_w, p->natural_h, box.width, box.height);
    }
    out->x = static_cast<int>(std::floor(r.x));
    out->y = static_cast<int>(std::floor(r.y));
    out->width = std::max(1, static_cast<int>(std::ceil(r.x + r.w)) - out->x);
    out->height = std::max(1, static_cast<int>(std::ceil(r.y + r.h)) - out->y);
    return TRUE;
  }
  return FALSE;
}

// Black under the players, skipped while an opaque player covers the whole area.
gboolean on_backdrop_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* layer = static_cast<GtkVideo::Layer*>(data);
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  for (auto& [id, p] : layer->players) {
    if (!p->ready || p->failed || p->opacity < 1 || p->natural_w <= 0) continue;
    Rect r = video_fit_rect(p->fit, p->natural_w, p->natural_h, box.width, box.height);
    if (r.x <= 0 && r.y <= 0 && r.x + r.w >= box.width && r.y + r.h >= box.height) return FALSE;
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* layer = static_cast<GtkVideo::Layer*>(data);
  layer->owner->forget_layer(layer);
}

}  // namespace

GtkVideo::Player::~Player() {
  if (fade_timer) g_source_remove(fade_timer);
  if (stats_timer) g_source_remove(stats_timer);
  if (bus_watch) g_source_remove(bus_watch);
  if (playbin) {
    gst_element_set_state(playbin, GST_STATE_NULL);
    if (log::debug_enabled()) log::debug("tidemark: video " + name + " closed, " + stats());
    gst_object_unref(playbin);
  }
  if (sink) gst_object_unref(sink);
  if (widget) {
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    }
    g_object_unref(widget);
  }
}

gint64 GtkVideo::Player::position() const {
  gint64 pos = 0;
  if (playbin && !gst_element_query_position(playbin, GST_FORMAT_TIME, &pos)) pos = 0;
  return pos;
}

std::string GtkVideo::Player::stats() const {
  return "at " + seconds_text(position()) + " s, " +
         std::to_string(frames.load(std::memory_order_relaxed)) + " frames, " +
         std::to_string(dropped) + " dropped";
}

void GtkVideo::Player::read_size() {
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  if (pad == nullptr) return;
  if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
    if (gst_caps_get_size(caps) > 0) {
      const GstStructure* s = gst_caps_get_structure(caps, 0);
      int w = 0, h = 0, pn = 1, pd = 1;
      if (gst_structure_get_int(s, "width", &w) && gst_structure_get_int(s, "height", &h)) {
        if (!gst_structure_get_fraction(s, "pixel-aspect-ratio", &pn, &pd) || pn <= 0 || pd <= 0) {
          pn = pd = 1;
        }
        natural_w = static_cast<double>(w) * pn / pd;
        natural_h = h;
      }
    }
    gst_caps_unref(caps);
  }
  gst_object_unref(pad);
}

void GtkVideo::Player::loop_seek(bool flush) {
  auto flags = static_cast<GstSeekFlags>((flush ? GST_SEEK_FLAG_FLUSH : 0) |
                                         (segment_loop ? GST_SEEK_FLAG_SEGMENT : 0));
  if (!gst_element_seek(playbin, 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0,
                        GST_SEEK_TYPE_NONE, -1) &&
      !flush) {
    // The demuxer took no segment seek at the wrap: start over with a flush.
    gst_element_seek(playbin, 1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET, 0,
                     GST_SEEK_TYPE_NONE, -1);
  }
}

void GtkVideo::Player::apply_sound() {
  if (!playbin) return;
  // The sound track is only decoded while it can be heard.
  bool want_audio = !muted;
  if (want_audio != audio) {
    audio = want_audio;
    guint flags = kFlagVideo | kFlagSoftVolume | (audio ? kFlagAudio : 0);
    g_object_set(playbin, "flags", flags, nullptr);
  }
  g_object_set(playbin, "mute", muted ? TRUE : FALSE, "volume", std::clamp(volume, 0.0, 1.0),
               nullptr);
}

void GtkVideo::Player::apply_play_state() {
  if (!ready || failed || seeking) return;
  GstState target = playing ? GST_STATE_PLAYING : GST_STATE_PAUSED;
  GstState current = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
  gst_element_get_state(playbin, &current, &pending, 0);
  GstState now = pending != GST_STATE_VOID_PENDING ? pending : current;
  if (now == target) return;
  gst_element_set_state(playbin, target);
  if (log::debug_enabled()) {
    // A paused player keeps its last frame on screen and decodes nothing.
    log::debug("tidemark: video " + name + (playing ? " playing from " : " paused at ") +
               seconds_text(position()) + " s");
  }
  if (stats_timer == 0 && log::debug_enabled()) {
    stats_timer = g_timeout_add_seconds(2, on_stats_tick, this);
  }
}

void GtkVideo::Player::set_opacity(double o) {
  opacity = std::clamp(o, 0.0, 1.0);
  gtk_widget_set_opacity(widget, opacity);
  gtk_widget_set_child_visible(widget, opacity > 0);
  gtk_widget_queue_draw(layer->backdrop);
}

bool GtkVideo::Player::fade_step() {
  double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fade_start)
          .count();
  double t = fade_ms > 0 ? elapsed / fade_ms : 1;
  set_opacity(fade_from + (fade_to - fade_from) * css_ease(t));
  return t < 1;
}

void GtkVideo::Player::apply(const VideoChange& c) {
  bool refit = false;
  if (c.fit && *c.fit != fit) {
    fit = *c.fit;
    refit = true;
  }
  if (c.muted) muted = *c.muted;
  if (c.volume && std::isfinite(*c.volume)) volume = std::clamp(*c.volume, 0.0, 1.0);
  if (c.muted || c.volume) apply_sound();
  if (c.opacity && std::isfinite(*c.opacity)) {
    if (fade_timer) {
      g_source_remove(fade_timer);
      fade_timer = 0;
    }
    fade_from = opacity;
    fade_to = std::clamp(*c.opacity, 0.0, 1.0);
    fade_ms = std::isfinite(c.fade_ms) ? std::max(0.0, c.fade_ms) : 0;
    fade_start = std::chrono::steady_clock::now();
    if (fade_ms <= 0) {
      set_opacity(fade_to);
    } else {
      fade_timer = g_timeout_add(16, on_fade_tick, this);
    }
  }
  if (c.playing) {
    playing = *c.playing;
    apply_play_state();
  }
  if (refit) gtk_widget_queue_resize(layer->area);
}

void GtkVideo::Player::fail(const std::string& why) {
  if (failed) return;
  failed = true;
  log::debug("tidemark: video " + name + " cannot play " + path.string() + ": " + why);
  // The last frame (if any) stays where it is; nothing is decoded any more.
  gst_element_set_state(playbin, GST_STATE_NULL);
  if (stats_timer) {
    g_source_remove(stats_timer);
    stats_timer = 0;
  }
  owner->post_event(*this, VideoEventKind::Failed);
}

// ---- the layer ----

GtkVideo::GtkVideo() : missing_(gst_missing()) {}

GtkVideo::~GtkVideo() {
  *alive_ = false;
  // Windows outlive the shell until the process ends: they must not call back into it.
  for (auto& [label, layer] : layers_) {
    g_signal_handlers_disconnect_by_data(layer->window, layer.get());
    g_signal_handlers_disconnect_by_data(layer->area, layer.get());
    g_signal_handlers_disconnect_by_data(layer->backdrop, layer.get());
    layer->players.clear();
  }
}

GtkWidget* GtkVideo::host(const std::string& label, GtkWidget* window, WebKitWebView* view,
                          bool with_layer) {
  if (!with_layer) return GTK_WIDGET(view);
  if (!missing_.empty()) {
    if (!told_) {
      told_ = true;
      log::debug("tidemark: no native video (" + missing_ + "); videos play in the page");
    }
    return GTK_WIDGET(view);
  }
  auto layer = std::make_unique<Layer>();
  layer->owner = this;
  layer->label = label;
  layer->window = window;
  layer->outer = gtk_overlay_new();
  layer->area = gtk_overlay_new();
  layer->backdrop = gtk_drawing_area_new();
  g_signal_connect(layer->backdrop, "draw", G_CALLBACK(on_backdrop_draw), layer.get());
  gtk_container_add(GTK_CONTAINER(layer->area), layer->backdrop);
  g_signal_connect(layer->area, "get-child-position", G_CALLBACK(on_child_position), layer.get());
  gtk_container_add(GTK_CONTAINER(layer->outer), layer->area);
  gtk_overlay_add_overlay(GTK_OVERLAY(layer->outer), GTK_WIDGET(view));
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(layer->outer), GTK_WIDGET(view), FALSE);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), layer.get());
  gtk_widget_show(layer->backdrop);
  gtk_widget_show(layer->area);
  gtk_widget_show(layer->outer);
  GtkWidget* outer = layer->outer;
  layers_[label] = std::move(layer);
  log::debug("tidemark: " + label + " draws videos natively under its page");
  return outer;
}

void GtkVideo::forget_layer(Layer* layer) {
  auto it = layers_.find(layer->label);
  if (it == layers_.end() || it->second.get() != layer) return;
  std::unique_ptr<Layer> owned = std::move(it->second);
  layers_.erase(it);
  g_signal_handlers_disconnect_by_data(owned->window, owned.get());
  owned->players.clear();  // stops every pipeline before the widgets go
}

bool GtkVideo::available(const std::string& label) const {
  return missing_.empty() && layers_.count(label) > 0;
}

GtkVideo::Player* GtkVideo::find(const std::string& label, uint64_t id) const {
  auto layer = layers_.find(label);
  if (layer == layers_.end()) return nullptr;
  auto it = layer->second->players.find(id);
  return it == layer->second->players.end() ? nullptr : it->second.get();
}

Status GtkVideo::open(const std::string& label, uint64_t id, const std::filesystem::path& path,
                      const VideoChange& initial) {
  auto it = layers_.find(label);
  if (it == layers_.end() || !missing_.empty()) return fail("no video layer in " + label);
  Layer& layer = *it->second;
  close(label, id);

  auto p = std::make_unique<Player>();
  p->owner = this;
  p->layer = &layer;
  p->label = label;
  p->id = id;
  p->serial = next_serial_++;
  p->name = label + "#" + std::to_string(id);
  p->path = path;
  p->playbin = gst_element_factory_make("playbin", nullptr);
  p->sink = gst_element_factory_make("gtksink", nullptr);
  if (p->playbin == nullptr || p->sink == nullptr) {
    if (p->playbin) gst_object_unref(p->playbin);
    if (p->sink) gst_object_unref(p->sink);
    p->playbin = p->sink = nullptr;
    return fail("the player cannot be built");
  }
  gst_object_ref_sink(p->playbin);
  gst_object_ref_sink(p->sink);
  // The widget takes the fit's rectangle exactly; the fit itself is computed here.
  g_object_set(p->sink, "force-aspect-ratio", FALSE, nullptr);
  g_object_get(p->sink, "widget", &p->widget, nullptr);
  if (p->widget == nullptr) return fail("the player has no picture widget");

  gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
  if (uri == nullptr) return fail("no address for " + path.string());
  p->muted = initial.muted.value_or(true);
  p->audio = !p->muted;
  g_object_set(p->playbin, "uri", uri, "video-sink", p->sink, "flags",
               kFlagVideo | kFlagSoftVolume | (p->audio ? kFlagAudio : 0), nullptr);
  g_free(uri);
  g_signal_connect(p->playbin, "element-setup", G_CALLBACK(on_element_setup), nullptr);
  if (GstPad* pad = gst_element_get_static_pad(p->sink, "sink")) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count_frame, p.get(), nullptr);
    gst_object_unref(pad);
  }
  GstBus* bus = gst_element_get_bus(p->playbin);
  p->bus_watch = gst_bus_add_watch(bus, on_bus, p.get());
  gst_object_unref(bus);

  // Above the older players, below the web view.
  gtk_overlay_add_overlay(GTK_OVERLAY(layer.area), p->widget);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(layer.area), p->widget, TRUE);
  gtk_widget_show(p->widget);
  Player& player = *p;
  layer.players[id] = std::move(p);
  player.set_opacity(0);
  VideoChange rest = initial;
  rest.muted.reset();
  player.volume = initial.volume.value_or(1);
  player.apply(rest);
  player.apply_sound();
  log::debug("tidemark: video " + player.name + " opens " + path.string());
  // Prerolling shows the first frame; playing starts once the loop is set up.
  if (gst_element_set_state(player.playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    player.fail("the player cannot start");
  }
  return ok();
}

void GtkVideo::update(const std::string& label, uint64_t id, const VideoChange& change) {
  if (Player* p = find(label, id)) p->apply(change);
}

void GtkVideo::close(const std::string& label, uint64_t id) {
  auto layer = layers_.find(label);
  if (layer == layers_.end()) return;
  auto& players = layer->second->players;
  auto it = players.find(id);
  if (it == players.end()) return;
  std::unique_ptr<Player> gone = std::move(it->second);
  players.erase(it);
  gone.reset();
  gtk_widget_queue_draw(layer->second->backdrop);
}

void GtkVideo::close_all(const std::string& label) {
  auto layer = layers_.find(label);
  if (layer == layers_.end()) return;
  layer->second->players.clear();
  gtk_widget_queue_draw(layer->second->backdrop);
}

size_t GtkVideo::count(const std::string& label) const {
  auto layer = layers_.find(label);
  return layer == layers_.end() ? 0 : layer->second->players.size();
}

std::optional<double> GtkVideo::position(const std::string& label, uint64_t id) const {
  Player* p = find(label, id);
  if (p == nullptr || p->failed) return std::nullopt;
  return static_cast<double>(p->position()) / 1e9;
}

void GtkVideo::set_listener(std::function<void(const VideoEvent&)> listener) {
  listener_ = std::move(listener);
}

void GtkVideo::post_event(const Player& player, VideoEventKind kind) {
  // Delivered from the main loop, so a listener may close the player it hears about; a player
  // closed meanwhile says nothing, even when a new one took its label and number.
  struct Pending {
    GtkVideo* self;
    std::weak_ptr<bool> alive;
    uint64_t serial;
    VideoEvent event;
  };
  auto* pending =
      new Pending{this, alive_, player.serial, VideoEvent{player.label, player.id, kind}};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Pending*>(data);
        auto alive = e->alive.lock();
        if (!alive || !*alive) return G_SOURCE_REMOVE;
        const Player* now = e->self->find(e->event.label, e->event.id);
        if (now && now->serial == e->serial && e->self->listener_) e->self->listener_(e->event);
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace tidemark::platform::gtk
