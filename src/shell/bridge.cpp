/*
 * Carries messages between the pages in the windows and the native side. A page's text passes
 * on_message(), which checks size and secret, then take(), which parses it at once or on the
 * reader thread, then handle() and route(), which pick a built-in command or the program's
 * handler. Answers return through a CallTicket, events through deliver_event(). Page state is used
 * on the main thread alone, and each load has its own generation number, by which work begun for
 * an earlier load is recognised and dropped. The callbacks handed out here hold the core weakly.
 */
#include "shell/bridge.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "common/log.h"
#include "shell/asset_server.h"
#include "shell/message_read.h"
#include "shell/page_scripts.h"
#include "shell/page_server.h"
#include "shell/video_router.h"

namespace tidemark::shell {
namespace {

using Responder = std::function<void(Result<json>)>;

// Invalid UTF-8 is replaced instead of throwing, which is the default of the JSON library. This
// matters because reply_text() also runs in the destructor of CallTicket, where an exception would
// end the process.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A success has the form `{"kind":"reply","id":7,"ok":true,"value":...}`; a failure has `ok` false
// and `error` in place of `value`.
std::string reply_text(uint64_t id, const Result<json>& result) {
  json reply = {{"kind", "reply"}, {"id", id}, {"ok", result.has_value()}};
  if (result) {
    reply["value"] = *result;
  } else {
    reply["error"] = result.error();
  }
  return dump(reply);
}

// Accepts an integer from 0 up, whether the library stored it as signed or unsigned. -1, 1.5 and
// the text `7` all give nothing.
std::optional<uint64_t> read_id(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0)
    return static_cast<uint64_t>(v.get<int64_t>());
  return std::nullopt;
}

// Words for error messages about arguments. Integers and fractions share the last case.
std::string type_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "a sequence";
    case json::value_t::object:
      return "a map";
    default:
      return "a number";
  }
}

// Reading the arguments of the bridge's own commands.
struct ArgReader {
  // Only a reference: the reader must not outlive the arguments it was made from.
  const json& args;
  std::string command;

  std::string bad(const std::string& key, const std::string& reason) const {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
  }
  // The outer Result tells of a bad value, the inner optional of an absent one, and null counts as
  // absent. After a success with `required` set the inner value is there, which is why callers may
  // write `**event`.
  Result<std::optional<std::string>> text(const std::string& key, bool required) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) {
      if (required) return fail(bad(key, "missing required key `" + key + "`"));
      return std::optional<std::string>{};
    }
    if (!it->is_string())
      return fail(bad(key, "invalid type: " + type_of(*it) + ", expected a string"));
    return std::optional<std::string>(it->get<std::string>());
  }
  // Absent and null are the same error here; a present value must satisfy read_id().
  Result<uint64_t> number(const std::string& key) const {
    auto it = args.find(key);
    if (it == args.end() || it->is_null())
      return fail(bad(key, "missing required key `" + key + "`"));
    auto id = read_id(*it);
    if (!id)
      return fail(bad(key, "invalid type: " + type_of(*it) + ", expected an unsigned integer"));
    return *id;
  }
};

struct Subscription {
  std::string event;
  std::optional<std::string> target;  // none: every window and the page's own label
};

// One load of the page of one window.
struct PageState {
  // Made anew for each load. on_message() drops a text whose head does not show it.
  std::string secret;
  // Compared by answers and reader jobs when they come back, to see whether the page that started
  // them is still loaded.
  uint64_t generation = 0;
  std::set<uint64_t> pending;  // call ids not answered yet
  // A message of this page is being read off the main thread; the ones after it wait here, so
  // that the page's messages are taken in the order it posted them.
  bool reading = false;
  std::deque<std::string> waiting;
  // Keyed by the id handed to the page, which the page gives back to unlisten and which events
  // list in `ids`.
  std::map<uint64_t, Subscription> subscriptions;
  // Counts from 1 again in each load, as the old subscriptions are dropped with the old state.
  uint64_t next_subscription = 1;
};

// For a page labelled `main`, a subscription without a target takes events sent to `*` or to
// `main`. One with a target takes only events sent to exactly that name, so `*` does not reach it.
bool reaches(const Subscription& sub, const std::string& target, const std::string& label) {
  if (!sub.target) return target == "*" || target == label;
  return target == *sub.target;
}

// Only decides which error a granted but unimplemented command gets: a plugin listed here gives
// `Command ... not found`, any other `plugin ... not found`.
const std::set<std::string, std::less<>>& plugin_names() {
  static const std::set<std::string, std::less<>> names = {
      "app",       "dialog", "event",   "image",   "menu",  "path",
      "resources", "tray",   "updater", "webview", "window"};
  return names;
}

}  // namespace

// Held by a shared_ptr so that callbacks and queued work can keep weak pointers; once the bridge
// has let go of it, they find nothing and do nothing.
struct Bridge::Core : std::enable_shared_from_this<Bridge::Core> {
  Core(platform::Shell& s, Events& e, std::shared_ptr<const context::AccessAuthority> a,
       const context::AssetTable* p, context::PageScripts ps, BridgeOptions o)
      : shell(s), events(e), access(std::move(a)), pages(p), scripts(ps), options(std::move(o)) {}

  // The shell and the events are plain references, so both must outlive the core.
  platform::Shell& shell;
  Events& events;
  // May be null; route() then refuses every command that starts with `plugin:`.
  std::shared_ptr<const context::AccessAuthority> access;
  // May be null; each page request is then answered with 404.
  const context::AssetTable* pages;
  context::PageScripts scripts;
  BridgeOptions options;
  // Null when the server is switched off or failed to start, so each use tests it first.
  std::unique_ptr<AssetServer> assets;
  std::unique_ptr<VideoRouter> video;
  MessageReader reader;
  ProgramHandler program;
  CloseHandler close_handler;
  PageGoneHandler page_gone;

  // Main thread only.
  std::map<std::string, PageState> states;
  // One counter for all windows. A label that is closed and opened again therefore never meets a
  // generation it had before.
  uint64_t next_generation = 1;

  using PluginCommand = void (Core::*)(const std::string& label, const json& args, Responder);
  // Maps the full command key to the member function that carries it out.
  static const std::map<std::string, PluginCommand, std::less<>>& plugin_commands();

  platform::StartScripts start_scripts(const std::string& label);
  // The page of `label` is gone, its state already replaced or erased: its native players go with
  // it, and the program is told when there was a page.
  void page_ended(const std::string& label, bool had_page);
  void on_message(const std::string& label, std::string text);
  void take(const std::string& label, std::string text);
  void after_read(const std::string& label, uint64_t generation, ReadMessage read);
  void handle(const std::string& label, ReadMessage read);
  void route(const std::string& label, const std::string& cmd, json args, Responder respond);
  void deliver_reply(const std::string& label, uint64_t generation, uint64_t id,
                     const std::string& text);
  void deliver_event(const std::string& target, const std::string& name,
                     const std::string& payload_text);

  // ---- the bridge's own commands ----
  void event_listen(const std::string& label, const json& args, Responder respond);
  void event_unlisten(const std::string& label, const json& args, Responder respond);
  void window_is_maximized(const std::string& label, const json& args, Responder respond);
  void window_minimize(const std::string& label, const json& args, Responder respond);
  void window_toggle_maximize(const std::string& label, const json& args, Responder respond);
  void window_close(const std::string& label, const json& args, Responder respond);
  void window_start_dragging(const std::string& label, const json& args, Responder respond);
  void window_internal_toggle_maximize(const std::string& label, const json& args,
                                       Responder respond);
  void dialog_message(const std::string& label, const json& args, Responder respond);

  Result<std::string> target_window(const std::string& label, const json& args,
                                    const std::string& command) const;
};

namespace {

// One call in flight. Answered exactly once: a second answer is dropped (and logged), and a call
// whose every answer function is gone without answering is answered with an error, so no page
// promise waits forever.
struct CallTicket {
  // Weak, because an answer function kept by the program may outlive the bridge; post() then drops
  // the answer.
  std::weak_ptr<Bridge::Core> core;
  // Used only once `core` has been locked, as the shell is required to outlive the core.
  platform::Shell* shell = nullptr;
  std::string label;
  std::string cmd;
  uint64_t generation = 0;
  uint64_t id = 0;
  // Atomic because the program may answer from another thread. Whoever sets it first sends the
  // reply.
  std::atomic<bool> answered{false};
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

  void answer(Result<json> result) {
    if (answered.exchange(true)) {
      log::error("the call of " + cmd + " was answered twice; the second answer is dropped");
      return;
    }
    // The dispatcher logs the program's commands; the bridge logs its own.
    if (cmd.starts_with("plugin:") && log::debug_enabled()) {
      auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - started)
                        .count();
      log::command(cmd, micros, result.has_value());
    }
    post(reply_text(id, result));
  }

  // Brings the reply to the main thread, where page state may be touched. The queued function
  // copies the fields instead of keeping the ticket, which may be destroyed before it runs.
  void post(std::string text) {
    auto strong = core.lock();
    if (!strong) return;
    if (shell->on_main_thread()) {
      strong->deliver_reply(label, generation, id, text);
      return;
    }
    shell->run_on_main(
        [weak = core, label = label, generation = generation, id = id, text = std::move(text)] {
          if (auto c = weak.lock()) c->deliver_reply(label, generation, id, text);
        });
  }

  // Runs when the last copy of the answer function is gone. After a normal answer the flag is
  // already set and nothing is sent.
  ~CallTicket() {
    if (!answered.exchange(true)) post(reply_text(id, fail("Command " + cmd + " gave no answer")));
  }
};

}  // namespace

const std::map<std::string, Bridge::Core::PluginCommand, std::less<>>&
Bridge::Core::plugin_commands() {
  static const std::map<std::string, PluginCommand, std::less<>> commands = {
      {"plugin:event|listen", &Core::event_listen},
      {"plugin:event|unlisten", &Core::event_unlisten},
      {"plugin:window|is_maximized", &Core::window_is_maximized},
      {"plugin:window|minimize", &Core::window_minimize},
      {"plugin:window|toggle_maximize", &Core::window_toggle_maximize},
      {"plugin:window|close", &Core::window_close},
      {"plugin:window|start_dragging", &Core::window_start_dragging},
      {"plugin:window|internal_toggle_maximize", &Core::window_internal_toggle_maximize},
      {"plugin:dialog|message", &Core::dialog_message},
  };
  return commands;
}

platform::StartScripts Bridge::Core::start_scripts(const std::string& label) {
  // A new load: whatever the previous page had (subscriptions, calls in flight) is gone.
  const bool replaced = states.contains(label);
  PageState& state = states[label];
  // Drops the subscriptions, pending ids and queued messages of the old load, and clears
  // `reading`. A job still on the reader thread is dropped later by its generation.
  state = PageState{};
  state.generation = next_generation++;
  state.secret = random_hex(16);
  // After the new generation is set, so that what the program answers the old page now is dropped.
  page_ended(label, replaced);

  // The relay and the channel get the same three event names, since they talk to each other
  // through them on the page's document.
  json channel_events = {{"post", kChannelPostEvent},
                         {"deliver", kChannelDeliverEvent},
                         {"ready", kChannelReadyEvent}};
  platform::PageSupport defaults;
  json relay_config = {
      {"handler", defaults.handler},
      {"receiver", defaults.receiver},
      {"channel", channel_events},
  };
  // The secret goes into this configuration and not into the relay's. Without an asset server the
  // addresses are fillers on port 0, so the page's scripts still find each key.
  json config = {
      {"label", label},
      {"secret", state.secret},
      {"channel", channel_events},
      {"assetBase", assets ? assets->base_url() : std::string("http://127.0.0.1:0/-")},
      {"sceneBase", assets ? assets->scene_base() : std::string("http://127.0.0.1:0/scene")},
      {"sceneKey", assets ? assets->scene_key() : std::string("-")},
      {"maxMessage", options.max_message},
      {"video", video && video->available(label)},
      {"events",
       {{"dragEnter", kDragEnterEvent},
        {"dragOver", kDragOverEvent},
        {"dragDrop", kDragDropEvent},
        {"dragLeave", kDragLeaveEvent},
        {"resized", kResizedEvent}}},
  };
  std::string relay = "(function (config) {\n'use strict';\n";
  relay += relay_script();
  relay += "\n})(" + dump(relay_config) + ");\n";

  // The configuration is passed as an argument to a function, so the secret in it does not become
  // a global variable of the page.
  std::string channel = "(function (config) {\n'use strict';\n";
  channel += helpers_script();
  channel += "\n";
  channel += channel_script();
  channel += "\n})(" + dump(config) + ");\n";

  platform::StartScripts out;
  out.world.push_back(std::move(relay));
  out.page.push_back(std::move(channel));
  // These come after the channel script in the list, in the order of the table; empty entries are
  // left out.
  for (auto script : scripts) {
    if (!script.empty()) out.page.emplace_back(script);
  }
  return out;
}

// The caller must have replaced or erased the state first, because the handler called here may
// answer calls of the old page, and those answers have to find a different generation or none.
void Bridge::Core::page_ended(const std::string& label, bool had_page) {
  if (video) video->page_gone(label);
  if (had_page && page_gone) page_gone(label);
}

// The checks run from cheap to costly, and a message that fails one is dropped without a reply,
// because no call id has been read from it yet. Only what passes them all is queued or parsed.
void Bridge::Core::on_message(const std::string& label, std::string text) {
  if (text.size() > options.max_message) {
    log::debug("bridge: a message of " + std::to_string(text.size()) + " bytes from " + label +
               " is ignored");
    return;
  }
  auto it = states.find(label);
  if (it == states.end()) return;
  // Only the relay of the page's top frame reaches here, and it passes on whatever is dispatched on
  // the page's document: nothing of a message is read before its head shows this load's secret,
  // which only the page's channel holds.
  auto kind = check_head(text, it->second.secret);
  if (!kind) {
    log::debug("bridge: a message without this load's secret from " + label + " is ignored");
    return;
  }
  if (*kind == MessageKind::Video && text.size() > kMaxVideoMessage) {
    log::debug("bridge: a video message of " + std::to_string(text.size()) + " bytes from " +
               label + " is ignored");
    return;
  }
  // While a large message is being read, a small one that follows waits too; handled at once, it
  // would overtake the first.
  if (it->second.reading) {
    it->second.waiting.push_back(std::move(text));
    return;
  }
  take(label, std::move(text));
}

// Reads one message of the page of `label`: small ones at once, large ones on the reader thread,
// so that the main thread stays free meanwhile.
void Bridge::Core::take(const std::string& label, std::string text) {
  auto it = states.find(label);
  if (it == states.end()) return;
  // Parsing here keeps `reading` false, so a run of small messages never queues.
  if (text.size() <= kReadInlineBytes) {
    handle(label, read_message(text));
    return;
  }
  // Set before the job is posted, so that messages arriving meanwhile go to `waiting`.
  it->second.reading = true;
  // The job carries the label and generation instead of a pointer to the state, which may be
  // replaced or erased while the text is being read.
  reader.post([weak = weak_from_this(), shell = &shell, label, generation = it->second.generation,
               text = std::move(text)]() mutable {
    // Read from a temporary that owns the text, so its buffer is freed before the main thread
    // handles what was read and trims the heaps (assigning an empty string keeps the buffer).
    auto read = std::make_shared<ReadMessage>(read_message(std::string(std::move(text))));
    shell->run_on_main([weak, label, generation, read] {
      if (auto core = weak.lock()) core->after_read(label, generation, std::move(*read));
    });
  });
}

// Back on the main thread with what was read: handles it, then works off the messages that waited,
// stopping as soon as one of them is large enough for the reader thread.
void Bridge::Core::after_read(const std::string& label, uint64_t generation, ReadMessage read) {
  auto it = states.find(label);
  // The page that posted it is gone (reloaded, closed), and its waiting messages with it.
  if (it == states.end() || it->second.generation != generation) return;
  // Cleared first; left set, it would stop the loop below at once and keep the waiting messages
  // there for good.
  it->second.reading = false;
  handle(label, std::move(read));
  // A large message and what was read from it are freed by now. glibc keeps such blocks in its
  // heaps once it has freed one (its bound for mapping a block apart follows the largest freed),
  // so the heaps' free pages are given back here, once per large message. A fixed bound instead
  // would map and zero every large block anew, a video's frames among them.
  malloc_trim(0);
  while (true) {
    // Looked up afresh on each round, because handling a message may replace or erase the page's
    // state and leave `it` dangling. take() may also have set `reading` again, and then the rest
    // goes on waiting.
    it = states.find(label);
    if (it == states.end() || it->second.generation != generation || it->second.reading ||
        it->second.waiting.empty()) {
      return;
    }
    std::string next = std::move(it->second.waiting.front());
    it->second.waiting.pop_front();
    take(label, std::move(next));
  }
}

// Sorts one parsed message. Without a usable id a message can only be logged and dropped; from the
// point where the ticket exists, each failure is answered so that the page's promise settles.
void Bridge::Core::handle(const std::string& label, ReadMessage read) {
  auto it = states.find(label);
  if (it == states.end()) return;
  auto& [message, problem] = read;
  if (!message.is_object()) {
    log::debug("bridge: a message from " + label +
               " is ignored: " + (problem.empty() ? std::string("it is not a map") : problem));
    return;
  }
  auto kind = message.find("kind");
  // Video messages have no id and get no reply, so they leave before the id is looked at.
  if (kind != message.end() && *kind == "video") {
    if (!problem.empty()) {
      log::debug("bridge: a video message from " + label + " is ignored: " + problem);
    } else if (video) {
      video->handle(label, message);
    }
    return;
  }
  auto id_field = message.find("id");
  if (kind == message.end() || *kind != "call" || id_field == message.end()) {
    log::debug("bridge: a message from " + label + " that is no call with an id is ignored");
    return;
  }
  auto id = read_id(*id_field);
  if (!id) {
    log::debug("bridge: a call from " + label + " without a valid id is ignored");
    return;
  }
  PageState& state = it->second;
  // An id is free again once deliver_reply() has erased it. A copy sent earlier is dropped without
  // an answer, as its reply would settle the first call.
  if (!state.pending.insert(*id).second) {
    log::error("bridge: call " + std::to_string(*id) + " from " + label +
               " is already in flight; the copy is ignored");
    return;
  }

  auto cmd_field = message.find("cmd");
  // A missing name or one that is no text becomes an empty string, which is answered with an error
  // below.
  std::string cmd = cmd_field != message.end() && cmd_field->is_string()
                        ? cmd_field->get<std::string>()
                        : std::string();
  auto ticket = std::make_shared<CallTicket>();
  ticket->core = weak_from_this();
  ticket->shell = &shell;
  ticket->label = label;
  ticket->cmd = cmd;
  ticket->generation = state.generation;
  ticket->id = *id;
  // Each copy of this function shares the ticket, so the ticket lives as long as someone could
  // still answer.
  Responder respond = [ticket](Result<json> result) { ticket->answer(std::move(result)); };

  // Tested only after the ticket was made, so the page learns of the problem instead of waiting.
  if (!problem.empty()) {
    log::debug("bridge: call " + std::to_string(*id) + " from " + label + " fails: " + problem);
    respond(fail("invalid call: " + problem));
    return;
  }
  if (cmd.empty()) {
    respond(fail("invalid call: the command name must be a non-empty text"));
    return;
  }
  json args = json::object();
  // Absent or null arguments become an empty map, so a command without parameters can be called
  // without `args`.
  if (auto a = message.find("args"); a != message.end() && !a->is_null()) args = std::move(*a);
  // An exception becomes an error reply. If the command had already answered before it threw, the
  // ticket drops this second answer.
  try {
    route(label, cmd, std::move(args), respond);
  } catch (const std::exception& e) {
    respond(fail("Command " + cmd + " failed: " + e.what()));
  }
}

// A refused command is answered with the verdict's text, a granted one is looked up among the
// built-in commands, and any other verdict leads to the program's handler.
void Bridge::Core::route(const std::string& label, const std::string& cmd, json args,
                         Responder respond) {
  context::CallSite site{label, label, context::OriginKind::Local, {}};
  context::Verdict verdict;
  // Without an access authority only `plugin:` commands are refused; the others keep the default
  // verdict and go on.
  if (access) {
    verdict = access->check(cmd, site);
  } else if (cmd.starts_with("plugin:")) {
    verdict = {context::Verdict::Refused, {}, context::AccessAuthority::refusal_text(cmd)};
  }
  if (verdict.kind == context::Verdict::Refused) {
    respond(fail(verdict.error));
    return;
  }
  if (verdict.kind == context::Verdict::Granted) {
    auto key = context::split_plugin_key(cmd);
    // The key may fail to split, and then the whole command name appears in the message.
    if (!key || !plugin_names().count(key->plugin)) {
      respond(fail("plugin " + (key ? key->plugin : cmd) + " not found"));
      return;
    }
    // Commands of the bridge's own plugins take the key up to the command name.
    auto command = plugin_commands().find("plugin:" + key->plugin + "|" + key->command);
    if (command == plugin_commands().end()) {
      respond(fail("Command " + cmd + " not found"));
      return;
    }
    // The commands look up keys with find(), so anything but a map is refused here once for all of
    // them.
    if (!args.is_object()) {
      respond(fail("invalid args for command `" + key->command + "`: expected a map"));
      return;
    }
    (this->*(command->second))(label, args, respond);
    return;
  }
  // The handler returns false when it does not know the command, and only then is the error sent
  // here. After true it owes the answer, now or later.
  if (!program || !program(label, cmd, std::move(args), respond)) {
    respond(fail("Command " + cmd + " not found"));
  }
}

// If a page of generation 4 was reloaded as 5, an answer for 4 stops here; otherwise it could
// settle a call of the new page that has the same id.
void Bridge::Core::deliver_reply(const std::string& label, uint64_t generation, uint64_t id,
                                 const std::string& text) {
  auto it = states.find(label);
  // The page that asked is gone (reloaded, closed): its answer goes nowhere.
  if (it == states.end() || it->second.generation != generation) return;
  it->second.pending.erase(id);
  shell.deliver(label, text);
}

// Sends one message per page however many of its subscriptions match, with their ids listed as in
// `"ids":[1,4]`. `payload_text` is put in unparsed, so it must already be valid JSON.
void Bridge::Core::deliver_event(const std::string& target, const std::string& name,
                                 const std::string& payload_text) {
  std::string head = R"({"kind":"event","event":)" + dump(json(name)) + R"(,"target":)" +
                     (target == "*" ? std::string("null") : dump(json(target))) + R"(,"ids":[)";
  std::string tail = R"(],"payload":)" + payload_text + "}";
  for (const auto& [label, state] : states) {
    std::string ids;
    for (const auto& [id, sub] : state.subscriptions) {
      if (sub.event != name || !reaches(sub, target, label)) continue;
      if (!ids.empty()) ids += ',';
      ids += std::to_string(id);
    }
    // Pages without a matching subscription get no message.
    if (!ids.empty()) shell.deliver(label, head + ids + tail);
  }
}

// ---- the bridge's own commands ----

void Bridge::Core::event_listen(const std::string& label, const json& args, Responder respond) {
  // The name given here is the short one, as it appears in the error texts.
  ArgReader read{args, "listen"};
  auto event = read.text("event", true);
  if (!event) return respond(fail(event.error()));
  // The name is checked before an id is taken, so a refused call leaves no subscription behind.
  if (auto good = Events::check_name(**event); !good) return respond(fail(good.error()));
  auto target = read.text("target", false);
  if (!target) return respond(fail(target.error()));
  auto it = states.find(label);
  if (it == states.end()) return respond(fail("the page is gone"));
  uint64_t id = it->second.next_subscription++;
  Subscription sub{**event, *target};
  // Stored before the answer goes out, so events sent from then on reach it.
  it->second.subscriptions[id] = sub;
  respond(json(id));
  // An event that stands for the window's present state is given to the new subscription at
  // once (after its answer, so the page knows the id): a page loaded again must not wait for the
  // next change, which may be long in coming.
  const std::string& from = sub.target ? *sub.target : label;
  if (!reaches(sub, from, label)) return;
  if (auto value = events.latest(from, sub.event)) {
    shell.deliver(label, R"({"kind":"event","event":)" + dump(json(sub.event)) + R"(,"target":)" +
                             dump(json(from)) + R"(,"ids":[)" + std::to_string(id) +
                             R"(],"payload":)" + dump(*value) + "}");
  }
}

// The subscription goes only if both id and event name match. An unknown id is no error: the
// answer is null either way, so unlistening twice does no harm.
void Bridge::Core::event_unlisten(const std::string& label, const json& args, Responder respond) {
  ArgReader read{args, "unlisten"};
  auto event = read.text("event", true);
  if (!event) return respond(fail(event.error()));
  auto id = read.number("eventId");
  if (!id) return respond(fail(id.error()));
  if (auto it = states.find(label); it != states.end()) {
    auto sub = it->second.subscriptions.find(*id);
    if (sub != it->second.subscriptions.end() && sub->second.event == **event) {
      it->second.subscriptions.erase(sub);
    }
  }
  respond(json(nullptr));
}

// Takes the window named in the optional `label` argument, or the caller's own when it is absent.
// The window must exist now, so callers get either an existing label or a finished error text.
Result<std::string> Bridge::Core::target_window(const std::string& label, const json& args,
                                                const std::string& command) const {
  auto given = ArgReader{args, command}.text("label", false);
  if (!given) return fail(given.error());
  std::string target = given->value_or(label);
  if (!shell.has_window(target)) return fail("window not found: " + target);
  return target;
}

void Bridge::Core::window_is_maximized(const std::string& label, const json& args,
                                       Responder respond) {
  auto target = target_window(label, args, "is_maximized");
  if (!target) return respond(fail(target.error()));
  // May still give nothing although the label was found a moment ago, so it is tested apart.
  auto info = shell.window_info(*target);
  if (!info) return respond(fail("window not found: " + *target));
  respond(json(info->maximized));
}

void Bridge::Core::window_minimize(const std::string& label, const json& args, Responder respond) {
  auto target = target_window(label, args, "minimize");
  if (!target) return respond(fail(target.error()));
  auto done = shell.minimize(*target);
  if (!done) return respond(fail(done.error()));
  respond(json(nullptr));
}

void Bridge::Core::window_toggle_maximize(const std::string& label, const json& args,
                                          Responder respond) {
  auto target = target_window(label, args, "toggle_maximize");
  if (!target) return respond(fail(target.error()));
  auto done = shell.toggle_maximize(*target);
  if (!done) return respond(fail(done.error()));
  respond(json(nullptr));
}

// When the close handler returns true it has dealt with the request, and the call succeeds
// although the window may still be there. Only otherwise is the window closed here.
void Bridge::Core::window_close(const std::string& label, const json& args, Responder respond) {
  auto target = target_window(label, args, "close");
  if (!target) return respond(fail(target.error()));
  // A close request, as from the window's own close button: the program may turn it into hiding.
  platform::WindowEvent request{platform::WindowEventKind::CloseRequested, *target, {}};
  if (close_handler && close_handler(request)) return respond(json(nullptr));
  auto done = shell.close(*target);
  if (!done) return respond(fail(done.error()));
  // If closing has already erased the calling page's state, deliver_reply() finds none and drops
  // this answer.
  respond(json(nullptr));
}

// Acts on the calling window alone; the arguments are ignored, so a page cannot name another one
// here.
void Bridge::Core::window_start_dragging(const std::string& label, const json&, Responder respond) {
  auto done = shell.start_dragging(label);
  if (!done) return respond(fail(done.error()));
  respond(json(nullptr));
}

// Unlike window_toggle_maximize(), this takes no `label` and acts on the calling window.
void Bridge::Core::window_internal_toggle_maximize(const std::string& label, const json&,
                                                   Responder respond) {
  auto done = shell.toggle_maximize(label);
  if (!done) return respond(fail(done.error()));
  respond(json(nullptr));
}

// Checks every argument before the dialog is shown, so a bad one never leaves a dialog open behind
// an error.
void Bridge::Core::dialog_message(const std::string&, const json& args, Responder respond) {
  ArgReader read{args, "message"};
  auto message = read.text("message", true);
  if (!message) return respond(fail(message.error()));
  platform::MessageSpec spec;
  spec.text = **message;
  // Pairs each key with the field it fills. An absent text leaves the default of the field in
  // place.
  for (auto [key, field] : {std::pair{"title", &spec.title}, std::pair{"okLabel", &spec.ok_label},
                            std::pair{"cancelLabel", &spec.cancel_label}}) {
    auto value = read.text(key, false);
    if (!value) return respond(fail(value.error()));
    if (*value) *field = **value;
  }
  auto kind = read.text("kind", false);
  if (!kind) return respond(fail(kind.error()));
  if (*kind) {
    if (**kind == "warning") {
      spec.kind = platform::DialogKind::Warning;
    } else if (**kind == "error") {
      spec.kind = platform::DialogKind::Error;
    } else if (**kind != "info") {
      // `info` and an absent kind both leave the default of the spec; any other word is refused
      // with the list of valid ones.
      return respond(fail(read.bad(
          "kind", "unknown variant `" + **kind + "`, expected one of `info`, `warning`, `error`")));
    }
  }
  auto buttons = read.text("buttons", false);
  if (!buttons) return respond(fail(buttons.error()));
  if (*buttons) {
    if (**buttons == "OkCancel") {
      spec.buttons = platform::DialogButtons::OkCancel;
    } else if (**buttons == "YesNo") {
      spec.buttons = platform::DialogButtons::YesNo;
    } else if (**buttons != "Ok") {
      // Handled like `kind`: `Ok` or no value keeps the default buttons.
      return respond(fail(read.bad("buttons", "unknown variant `" + **buttons +
                                                  "`, expected one of `Ok`, `OkCancel`, `YesNo`")));
    }
  }
  // The answer comes when the user closes the dialog. The copy of `respond` keeps the call open
  // until then, and if the page is reloaded meanwhile the answer is dropped by its generation.
  shell.message_dialog(spec, [respond](platform::DialogAnswer answer) { respond(json(answer)); });
}

// ---- Bridge ----

Bridge::Bridge(platform::Shell& shell, Events& events,
               std::shared_ptr<const context::AccessAuthority> access,
               const context::AssetTable* pages, context::PageScripts page_scripts,
               BridgeOptions options)
    : core_(std::make_shared<Core>(shell, events, std::move(access), pages, page_scripts,
                                   std::move(options))) {
  if (core_->options.asset_server) {
    AssetServerOptions asset_options;
    asset_options.root =
        core_->options.asset_root.empty() ? shell.app_data_dir() : core_->options.asset_root;
    asset_options.allowed_origin = core_->options.page_origin;
    // A failure is logged and leaves `assets` null; the bridge goes on working without local
    // files.
    auto server = AssetServer::start(std::move(asset_options));
    if (server) {
      core_->assets = std::move(*server);
    } else {
      log::error("local files cannot be shown: " + server.error());
    }
  }
  // Given the same folder as the asset server, also when that server is switched off.
  core_->video = std::make_unique<VideoRouter>(
      shell, core_->options.asset_root.empty() ? shell.app_data_dir() : core_->options.asset_root);
  std::weak_ptr<Core> weak = core_;
  // The events may keep this function longer than the core lives, hence the weak pointer.
  events.set_delivery(
      [weak](const std::string& target, const std::string& name, const std::string& payload) {
        if (auto core = weak.lock()) core->deliver_event(target, name, payload);
      });
}

// The reader is stopped first, while the core is still whole, so that its jobs do not run into the
// teardown. Then events lose their way to the pages, and last the asset server joins its threads.
Bridge::~Bridge() {
  core_->reader.stop();
  core_->events.set_delivery(nullptr);
  if (core_->assets) core_->assets->stop();
}

// The functions given out here can be called after the bridge is gone: they then answer 404, give
// no scripts or ignore the message.
platform::PageSupport Bridge::page_support() {
  platform::PageSupport support;
  std::weak_ptr<Core> weak = core_;
  support.serve = [weak](const std::string& path) {
    auto core = weak.lock();
    if (!core || !core->pages) return platform::PageResponse{404, "text/plain", "Not Found"};
    return serve_page(*core->pages, path);
  };
  support.start_scripts = [weak](const std::string& label) {
    auto core = weak.lock();
    return core ? core->start_scripts(label) : platform::StartScripts{};
  };
  support.on_message = [weak](const std::string& label, std::string text) {
    if (auto core = weak.lock()) core->on_message(label, std::move(text));
  };
  return support;
}

void Bridge::on_window_event(const platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEventKind::Resized:
      core_->events.emit_to(event.label, kResizedEvent,
                            json{{"width", event.rect.w}, {"height", event.rect.h}});
      break;
    case platform::WindowEventKind::Destroyed:
      core_->events.forget_latest(event.label);
      // The state is erased before page_ended() is entered, because arguments are evaluated first,
      // so late answers find no page. The count tells whether there was one.
      core_->page_ended(event.label, core_->states.erase(event.label) > 0);
      break;
    default:
      break;
  }
}

void Bridge::on_drag(const platform::DragEvent& event) {
  // Positions reach the page in physical pixels.
  double scale = 1.0;
  // At scale 2 a position of 100, 50 is sent as 200, 100. Without window information, or with a
  // scale of 0 or less, positions go out unchanged.
  if (auto info = core_->shell.window_info(event.label))
    scale = info->scale > 0 ? info->scale : 1.0;
  json position = {{"x", event.position.x * scale}, {"y", event.position.y * scale}};
  switch (event.kind) {
    case platform::DragKind::Enter:
      core_->events.emit_to(event.label, kDragEnterEvent,
                            json{{"paths", event.paths}, {"position", position}});
      break;
    case platform::DragKind::Over:
      core_->events.emit_to(event.label, kDragOverEvent, json{{"position", position}});
      break;
    case platform::DragKind::Drop:
      core_->events.emit_to(event.label, kDragDropEvent,
                            json{{"paths", event.paths}, {"position", position}});
      break;
    case platform::DragKind::Leave:
      // There is no position once the drag has left, so the payload is null.
      core_->events.emit_to(event.label, kDragLeaveEvent, json(nullptr));
      break;
  }
}

// Until this is set, commands that are not for plugins are answered as not found.
void Bridge::set_program_handler(ProgramHandler handler) {
  core_->program = std::move(handler);
}

// Until this is set, a page's close command closes the window directly.
void Bridge::set_close_handler(CloseHandler handler) {
  core_->close_handler = std::move(handler);
}

// Told of a page both when it is replaced by a new load and when its window is destroyed.
void Bridge::set_page_gone_handler(PageGoneHandler handler) {
  core_->page_gone = std::move(handler);
}

// Not a plain query: each call begins a new load, with a new secret and generation, and discards
// the state of the page before it.
platform::StartScripts Bridge::start_scripts(const std::string& label) {
  return core_->start_scripts(label);
}

void Bridge::on_message(const std::string& label, std::string text) {
  core_->on_message(label, std::move(text));
}

// Empty without an asset server, unlike the filler address that the page's scripts are given.
std::string Bridge::asset_base() const {
  return core_->assets ? core_->assets->base_url() : std::string();
}

// Gives the secret of the present load, which the next start_scripts() replaces, or an empty
// string when the label has no page.
std::string Bridge::secret_for(const std::string& label) const {
  auto it = core_->states.find(label);
  return it == core_->states.end() ? std::string() : it->second.secret;
}

}  // namespace tidemark::shell
