// The web views: the page scheme, start scripts, the bridge's message handler, delivery of
// messages to pages, and the navigation rules.
#include <cstring>
#include <string_view>

#include "common/log.h"
#include "platform/gtk/gtk_shell_impl.h"

namespace tidemark::platform::gtk {
namespace {

// Serves one request of the page scheme from the page support.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "/";
  if (char* unescaped = g_uri_unescape_string(path.c_str(), nullptr)) {
    path = unescaped;
    g_free(unescaped);
  }
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  PageResponse page;
  if (shell->support().serve) {
    page = shell->support().serve(path);
  } else {
    page = {404, "text/plain; charset=utf-8", "not found"};
  }
  log::debug("[page] " + std::to_string(page.status) + " " + path);
  auto* body = new std::string(std::move(page.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  // Pages read the type from the headers too (fetch, XHR).
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", page.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A message posted to the bridge handler: only the program's world of a top frame has it.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* win = static_cast<Win*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;  // pages post strings only
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return;
  gsize size = 0;
  const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // One copy, handed on whole: a message may be many megabytes.
  std::string message(text ? text : "", text ? size : 0);
  g_bytes_unref(bytes);
  if (win->shell->support().on_message) {
    win->shell->support().on_message(win->label, std::move(message));
  }
}

// Whether `uri` is the window's own page (a fragment aside): a reload of it, never another page,
// not even another page of the program.
bool own_page(const char* uri, const std::string& page) {
  if (uri == nullptr || page.empty()) return false;
  std::string_view asked(uri), mine(page);
  asked = asked.substr(0, asked.find('#'));
  mine = mine.substr(0, mine.find('#'));
  return asked == mine;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* win = static_cast<Win*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Pages never open windows of their own.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Frames may load other addresses (scenes, the loopback media server); the top frame is
      // held to its own page when the response arrives.
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(resp)) {
        WebKitURIRequest* req = webkit_response_policy_decision_get_request(resp);
        const char* uri = webkit_uri_request_get_uri(req);
        if (!own_page(uri, win->page)) {
          log::error(std::string("tidemark: refused to leave the window's page for ") +
                     (uri ? uri : "?") + " in " + win->label);
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        // The program's page is about to replace the current one: only now does it get its start
        // scripts (and the bridge a new load), before its document exists. A navigation that
        // is refused or fails leaves the current page and its bridge as they were.
        win->shell->refresh_start_scripts(*win);
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<Win*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    win->load_started = std::chrono::steady_clock::now();
  } else if (event == WEBKIT_LOAD_FINISHED && log::debug_enabled()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - win->load_started)
                  .count();
    log::debug("tidemark: page loaded " + win->label + " " + std::to_string(ms) + "ms");
  }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* win = static_cast<Win*>(data);
  if (error && g_error_matches(error, WEBKIT_POLICY_ERROR,
                               WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;
  }
  log::error("tidemark: page failed to load in " + win->label + ": " + (uri ? uri : "?") + ": " +
             (error ? error->message : "unknown error"));
  return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* win = static_cast<Win*>(data);
  // Ended on purpose, or while the program is ending.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || win->shell->exit_requested()) return;
  log::error("tidemark: the web process of " + win->label + " ended (" +
             (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "memory limit") + ")");
  win->shell->recover(*win);
}

// Frames drawn by a window's web view, counted in the drawing itself and logged about once a
// second while it draws: nothing runs while the view draws nothing.
gboolean on_draw_counted(GtkWidget*, cairo_t*, gpointer data) {
  auto* win = static_cast<Win*>(data);
  gint64 now = g_get_monotonic_time();
  if (win->frames_since == 0) win->frames_since = now;
  ++win->frames;
  if (now - win->frames_since >= G_USEC_PER_SEC) {
    log::debug("tidemark: frames " + win->label + " " + std::to_string(win->frames) + " in " +
               std::to_string((now - win->frames_since) / 1000) + " ms");
    win->frames = 0;
    win->frames_since = now;
  }
  return FALSE;
}

// The context menu offers reload and inspection; only keep it while debugging, and never on
// windows that draw menus of their own.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer data) {
  auto* win = static_cast<Win*>(data);
  return (log::debug_enabled() && win->spec.context_menu) ? FALSE : TRUE;
}

}  // namespace

void GtkShell::register_scheme() {
  if (scheme_registered_ || support_.scheme.empty()) return;
  scheme_registered_ = true;
  webkit_web_context_register_uri_scheme(web_context_, support_.scheme.c_str(), on_scheme_request,
                                         this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, support_.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, support_.scheme.c_str());
}

namespace {
// Marks the page's root as drawn without backdrop filters (scripts at document start run once
// the root element exists).
constexpr const char* kNoBackdrop = "document.documentElement.classList.add('no-backdrop');";

// A script of the top frame at document start: in the script world `world`, or in the page's
// own world when null.
void add_start_script(WebKitUserContentManager* content, const char* source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}
}  // namespace

void GtkShell::refresh_start_scripts(Win& win) {
  webkit_user_content_manager_remove_all_scripts(win.content);
  if (!composes_with_gl(win.label)) add_start_script(win.content, kNoBackdrop, nullptr);
  if (!support_.start_scripts) return;
  StartScripts scripts = support_.start_scripts(win.label);
  for (const auto& source : scripts.world) {
    add_start_script(win.content, source.c_str(), support_.world.c_str());
  }
  for (const auto& source : scripts.page) add_start_script(win.content, source.c_str(), nullptr);
}

WebKitWebView* make_web_view(GtkShell& shell, Win& win) {
  win.content = webkit_user_content_manager_new();
  // The handler lives in the program's own script world: frames (imported scenes) and the
  // page's own scripts cannot reach it, so nothing they post is ever copied into this process.
  std::string signal = "script-message-received::" + shell.support().handler;
  g_signal_connect(win.content, signal.c_str(), G_CALLBACK(on_script_message), &win);
  webkit_user_content_manager_register_script_message_handler_in_world(
      win.content, shell.support().handler.c_str(), shell.support().world.c_str());

  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The settings are made before the view and given to it at construction: a view whose
  // drawing mode changed after it was made crashed the web process it shared with others.
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (log::debug_enabled()) {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  // Without a GPU, GL compositing runs through Mesa's software renderer, which holds tens of
  // megabytes and a web process of its own. The program's own pages (the settings window and
  // its tour, the Island, the Dock, the panels) draw little and seldom, so they draw without it
  // and share one web process (`composes_with_gl`); only the wallpapers, where an imported scene
  // may use WebGL, keep it. Backdrop filters are not drawn without it: the pages learn so from
  // the class "no-backdrop" on their root and give their glass a denser tint instead.
  if (!composes_with_gl(win.label)) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // Related views share their web process; each still has its own content manager (start
  // scripts, message handler), settings and policies.
  WebKitWebView* related = shell.related_view(win);
  auto* view = WEBKIT_WEB_VIEW(
      related
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings,
                         "user-content-manager", win.content, "website-policies", policies, nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context(), "settings",
                         settings, "user-content-manager", win.content, "website-policies",
                         policies, nullptr));
  log::debug("tidemark: web view of " + win.label +
             (related ? " shares a web process" : " starts a web process"));
  g_object_unref(settings);
  g_object_unref(policies);
  g_object_unref(win.content);  // the view holds it; our pointer stays valid while the view lives

  if (win.spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &win);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &win);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &win);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &win);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &win);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), &win);
  if (log::debug_enabled()) {
    g_signal_connect_after(view, "draw", G_CALLBACK(on_draw_counted), &win);
  }
  return view;
}

void GtkShell::deliver(const std::string& label, const std::string& json_text) {
  Win* win = find(label);
  if (win == nullptr) return;
  if (!g_utf8_validate(json_text.data(), static_cast<gssize>(json_text.size()), nullptr)) {
    log::error("tidemark: a message for " + label + " is not valid UTF-8; dropped");
    return;
  }
  // The receiver's name and the message travel as arguments, never as script source; the
  // receiver is the program's world's own.
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "receiver", "s", support_.receiver.c_str());
  g_variant_dict_insert(&args, "message", "s", json_text.c_str());
  static constexpr const char* kBody =
      "const f = globalThis[receiver]; if (typeof f === 'function') f(message);";
  webkit_web_view_call_async_javascript_function(
      win->view, kBody, -1, g_variant_dict_end(&args), support_.world.c_str(), nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer) {
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            res, &error);
        if (v) g_object_unref(v);
        if (error) {
          log::debug(std::string("tidemark: delivery failed: ") + error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

}  // namespace tidemark::platform::gtk
