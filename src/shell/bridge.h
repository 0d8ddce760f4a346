// The page bridge: everything between the pages in the web views and the back end.
//
// Pages → back end: every page load gets start-up scripts: in the program's own script world the
// relay, the only script that reaches the message handler; in the page's world the call
// machinery with a secret new for that load, then the three global page scripts. The two talk
// through events on the page's document (kChannel*Event), which frames of other origins can
// neither dispatch nor hear, so an imported scene in a frame cannot reach the back end, nor have
// anything it posts copied into the program. A page posts calls as JSON texts
//   {"secret":S,"kind":"call","id":N,"cmd":NAME,"args":{...}}
// A message that does not begin with the current secret of its window and its kind, as above, is
// ignored before anything else of it is read (only the page's channel holds the secret); large
// messages are read off the main thread, in the order the page posted them. Each call is answered
// exactly once:
//   {"kind":"reply","id":N,"ok":true,"value":V}  or  {"kind":"reply","id":N,"ok":false,"error":T}
// "plugin:" keys are tested against the access authority and run by the bridge's own plugins;
// other names go to the program handler (the command dispatcher).
//
// Back end → pages: events emitted through Events reach the windows that subscribed to them:
//   {"kind":"event","event":NAME,"target":LABEL|null,"ids":[subscription numbers],"payload":V}
// A subscription without target receives the events sent to every window and to its own
// window's label; a subscription with a label receives those sent to that label.
//
// Everything here runs on the main thread, except the answer functions handed to the program
// handler, which may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/result.h"
#include "context/asset_table.h"
#include "context/generated_context.h"
#include "context/permissions.h"
#include "platform/shell.h"
#include "shell/events.h"

namespace tidemark::shell {

// Runs one program command for the page of window `label`. False when `name` is no command;
// otherwise `respond` is called once, now or later, from any thread.
using ProgramHandler = std::function<bool(const std::string& label, const std::string& name,
                                          json args, std::function<void(Result<json>)> respond)>;

// A page asked to close its window: true when the close is prevented (the window hides).
using CloseHandler = std::function<bool(const platform::WindowEvent&)>;

// The page of window `label` is gone: a new load replaced it, or its window was destroyed. Its
// calls still running are answered to nobody from then on.
using PageGoneHandler = std::function<void(const std::string& label)>;

// The shell's own events for pages.
inline constexpr const char* kDragEnterEvent = "tidemark://drag-enter";
inline constexpr const char* kDragOverEvent = "tidemark://drag-over";
inline constexpr const char* kDragDropEvent = "tidemark://drag-drop";
inline constexpr const char* kDragLeaveEvent = "tidemark://drag-leave";
inline constexpr const char* kResizedEvent = "tidemark://resized";

// The events on a page's document between its channel and the shell's relay (their detail is
// the message text): the page's messages for the shell, the shell's messages for the page, and
// the relay's word that it is there.
inline constexpr const char* kChannelPostEvent = "tidemark:post";
inline constexpr const char* kChannelDeliverEvent = "tidemark:deliver";
inline constexpr const char* kChannelReadyEvent = "tidemark:ready";

struct BridgeOptions {
  // Folder whose files pages may load through local file addresses; empty: the shell's
  // application data folder.
  std::filesystem::path asset_root;
  // The origin of the program's pages (allowed to read asset responses from scripts).
  std::string page_origin = "tidemark://localhost";
  // Calls from pages longer than this are ignored (the page's script refuses to send them): well
  // above the largest a page makes (a whole settings record, a drop of thousands of paths), and as
  // large as the settings file the program reads back.
  size_t max_message = 32u << 20;
  // Whether to run the loopback asset server (tests of routing alone may leave it off).
  bool asset_server = true;
};

class Bridge {
 public:
  Bridge(platform::Shell& shell, Events& events,
         std::shared_ptr<const context::AccessAuthority> access, const context::AssetTable* pages,
         context::PageScripts page_scripts, BridgeOptions options = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // What the platform needs to load the program's pages and carry their messages.
  platform::PageSupport page_support();

  void on_window_event(const platform::WindowEvent& event);
  void on_drag(const platform::DragEvent& event);

  void set_program_handler(ProgramHandler handler);
  void set_close_handler(CloseHandler handler);
  void set_page_gone_handler(PageGoneHandler handler);

  // The start-up scripts for a new load of a page of `label` (a new secret each time).
  platform::StartScripts start_scripts(const std::string& label);
  // One message posted by the top frame of a page of `label`.
  void on_message(const std::string& label, std::string text);

  // The asset server's base address ("http://127.0.0.1:<port>/<token>"); empty when it is off.
  std::string asset_base() const;

  // Tests: the secret of the current load of `label` (empty when none).
  std::string secret_for(const std::string& label) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace tidemark::shell
