// A bridge over the fake shell, with helpers that post calls as a page would and read what the
// page received.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "context/permissions.h"
#include "platform/fake/fake_shell.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/page_scripts.h"

namespace tidemark::shell {

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { make_bridge(); }

  void make_bridge(std::shared_ptr<const context::AccessAuthority> access = nullptr) {
    if (!access) {
      auto built = context::build_access_authority();
      ASSERT_TRUE(built);
      access = std::make_shared<const context::AccessAuthority>(std::move(*built));
    }
    BridgeOptions options;
    options.asset_server = false;
    bridge.reset();
    bridge =
        std::make_unique<Bridge>(shell, events, access, nullptr, global_page_scripts(), options);
    shell.set_page_support(bridge->page_support());
  }

  // Creates a window and loads a page in it (the start scripts give the page its secret).
  void open(const std::string& label) {
    if (!shell.has_window(label)) {
      platform::WindowSpec spec;
      spec.label = label;
      ASSERT_TRUE(shell.create_window(spec));
    }
    bridge->start_scripts(label);
  }

  // Posts a call as the page of `label` would; answers the call id.
  uint64_t post(const std::string& label, const std::string& cmd, json args = json::object()) {
    uint64_t id = next_id++;
    json message = {{"secret", bridge->secret_for(label)},
                    {"kind", "call"},
                    {"id", id},
                    {"cmd", cmd},
                    {"args", std::move(args)}};
    shell.page_message(label, message.dump());
    return id;
  }

  // Every message the page of `label` received, parsed.
  std::vector<json> received(const std::string& label) {
    shell.pump();
    std::vector<json> out;
    for (const auto& text : shell.delivered(label)) out.push_back(json::parse(text));
    return out;
  }

  std::vector<json> replies_to(const std::string& label, uint64_t id) {
    std::vector<json> out;
    for (auto& m : received(label)) {
      if (m["kind"] == "reply" && m["id"] == id) out.push_back(m);
    }
    return out;
  }

  // Calls and waits for the one answer.
  json call(const std::string& label, const std::string& cmd, json args = json::object()) {
    uint64_t id = post(label, cmd, std::move(args));
    std::vector<json> replies;
    shell.pump_until([&] {
      replies = replies_to(label, id);
      return !replies.empty();
    });
    if (replies.size() != 1) {
      ADD_FAILURE() << cmd << " from " << label << " got " << replies.size() << " answers";
      return json();
    }
    return replies[0];
  }

  // The error text of a failed call (empty when it succeeded).
  std::string error_of(const json& reply) {
    return reply.value("ok", true) ? std::string() : reply.value("error", std::string("?"));
  }

  std::vector<json> events_received(const std::string& label) {
    std::vector<json> out;
    for (auto& m : received(label)) {
      if (m["kind"] == "event") out.push_back(m);
    }
    return out;
  }

  platform::FakeShell shell;
  Events events{shell};
  std::unique_ptr<Bridge> bridge;
  uint64_t next_id = 1;
};

}  // namespace tidemark::shell
