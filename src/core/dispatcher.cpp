/*
 * Finds a command by name, checks its JSON arguments against the declarations and passes the
 * outcome to the caller's responder. invoke wraps that responder in a function that logs the
 * duration, then takes one of three paths: run on the spot, hand a Reply to a deferred handler, or
 * spawn a task. On each path read_args comes first and sends members through convert, so a bad
 * argument is answered without the handler being run. Copies of a Reply share one State, whose
 * atomic flag lets the first answer through and whose destructor answers if none came.
 */
#include "core/dispatcher.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "common/log.h"

namespace tidemark::core {
namespace {

// Booleans, strings and numbers show their content, as in boolean `true` or integer `3`, while
// arrays and objects give just their kind, which keeps the error text short.
std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string expected_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "a string";
    case ArgType::Number: return "f64";
    case ArgType::UInt: return "usize";
    case ArgType::Bool: return "a boolean";
    case ArgType::TextList: return "a sequence of strings";
    case ArgType::Value: return "any valid JSON value";
  }
  return "a value";
}

// Converts one member; the reason text on failure.
Result<json> convert(const json& v, ArgType t) {
  auto bad = [&] { return fail("invalid type: " + type_name(v) + ", expected " + expected_name(t)); };
  switch (t) {
    case ArgType::Text:
      if (!v.is_string()) return bad();
      return v;
    case ArgType::Number:
      if (!v.is_number()) return bad();
      // An integer is accepted too and stored as floating point, so 5 becomes 5.0 and the member
      // has one representation whatever the page sent.
      return json(v.get<double>());
    case ArgType::UInt:
      if (v.is_number_unsigned()) return v;
      // A non-negative integer can also be held as a signed number, so a signed 7 is turned into
      // an unsigned 7, while -1 is refused as an invalid value rather than wrapping to a huge one.
      if (v.is_number_integer()) {
        if (v.get<int64_t>() >= 0) return json(static_cast<uint64_t>(v.get<int64_t>()));
        return fail("invalid value: integer `" + v.dump() + "`, expected usize");
      }
      if (v.is_number_float()) {
        double d = v.get<double>();
        // Whole floats pass, so 3.0 becomes 3, but 2.5 is refused. The upper bound is 2^64 and
        // must stay strict: casting a double of that size or more to uint64_t is undefined
        // behaviour.
        if (std::isfinite(d) && d >= 0 && d == std::floor(d) && d < 18446744073709551616.0) {
          return json(static_cast<uint64_t>(d));
        }
        return fail("invalid value: floating point `" + v.dump() + "`, expected usize");
      }
      return bad();
    case ArgType::Bool:
      if (!v.is_boolean()) return bad();
      return v;
    case ArgType::TextList:
      if (!v.is_array()) return bad();
      for (const auto& e : v) {
        if (!e.is_string()) {
          // The error names the first wrong element, not the list: ["a", 3] reports integer `3`.
          return fail("invalid type: " + type_name(e) + ", expected a string");
        }
      }
      return v;
    case ArgType::Value:
      return v;
  }
  return bad();
}

}  // namespace

struct Reply::State {
  std::string name;
  Responder respond;
  std::atomic<bool> answered{false};

  // Runs when the last Reply copy goes away. The exchange makes this a no-op if an answer was
  // already given; otherwise respond is called, so it must have been set by then.
  ~State() {
    if (!answered.exchange(true)) respond(fail("Command " + name + " gave no answer"));
  }
};

void Reply::operator()(Result<json> result) const {
  // exchange reads and sets the flag in one step, so when two threads answer together exactly one
  // sees false and goes on.
  if (state_->answered.exchange(true)) {
    log::error("the call of " + state_->name + " was answered twice; the second answer is dropped");
    return;
  }
  state_->respond(std::move(result));
}

void Reply::with(const std::function<Result<json>()>& work) const {
  try {
    (*this)(work());
  } catch (const std::exception& e) {
    report_task_exception("command " + state_->name, &e);
    (*this)(fail(std::string("internal error: ") + e.what()));
  } catch (...) {
    report_task_exception("command " + state_->name, nullptr);
    (*this)(fail("internal error"));
  }
}

std::string Dispatcher::not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

void Dispatcher::add(Command command) {
  // The key is a copy because the whole command is moved in the next statement; moving
  // command.name out instead would store a command with an empty name.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

// The pointer leads into the map. It stays valid while other commands are added, since std::map
// does not move its nodes.
const Command* Dispatcher::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<const Command*> Dispatcher::commands() const {
  std::vector<const Command*> out;
  for (const auto& [name, c] : commands_) out.push_back(&c);
  return out;
}

Result<Args> Dispatcher::read_args(const Command& command, const Payload& payload) {
  json values = json::object();
  for (const auto& decl : command.args) {
    auto invalid = [&](const std::string& reason) {
      return fail("invalid args `" + decl.key + "` for command `" + command.name + "`: " + reason);
    };
    // This test sits inside the loop, so a command that declares no arguments accepts a bytes
    // payload. Keys that are not declared are ignored.
    if (std::holds_alternative<Bytes>(payload)) {
      return invalid("command " + command.name + " expected a value for key " + decl.key +
                     " but the IPC call used a bytes payload");
    }
    const json& obj = std::get<json>(payload);
    const json* member = nullptr;
    if (obj.is_object()) {
      auto it = obj.find(decl.key);
      if (it != obj.end()) member = &*it;
    }
    // Null counts as absent just for optional arguments. A required one that is null goes on to
    // convert, which refuses it unless the type is Value. A payload that is not an object leaves
    // every key absent.
    if (member == nullptr || (decl.optional && member->is_null())) {
      if (!decl.optional) {
        return invalid("command " + command.name + " missing required key " + decl.key);
      }
      values[decl.key] = nullptr;
      continue;
    }
    auto converted = convert(*member, decl.type);
    if (!converted) return invalid(converted.error());
    values[decl.key] = std::move(*converted);
  }
  return Args(std::move(values));
}

// Shared by the synchronous path and the spawned task. Argument errors and exceptions from the
// handler both become error results, so the caller has something to pass to finish.
Result<json> Dispatcher::run_one(const Command& command, const Payload& payload,
                                 const Caller& caller) {
  auto args = read_args(command, payload);
  if (!args) return fail(args.error());
  try {
    return command.run(*args, caller);
  } catch (const std::exception& e) {
    report_task_exception("command " + command.name, &e);
    return fail(std::string("internal error: ") + e.what());
  } catch (...) {
    report_task_exception("command " + command.name, nullptr);
    return fail("internal error");
  }
}

bool Dispatcher::invoke(const std::string& name, Payload payload, Caller caller, Responder respond) {
  const Command* command = find(name);
  if (command == nullptr) return false;
  // The clock starts here, so for a spawned command the logged time includes the wait before the
  // task runs.
  auto finish = [respond = std::move(respond), name,
                 start = std::chrono::steady_clock::now()](Result<json> result) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    log::command(name, us, result.has_value());
    respond(std::move(result));
  };
  if (command->kind == Kind::Sync) {
    finish(run_one(*command, payload, caller));
  } else if (command->later) {
    auto state = std::make_shared<Reply::State>();
    state->name = name;
    state->respond = std::move(finish);
    Reply reply(std::move(state));
    auto args = read_args(*command, payload);
    if (!args) {
      reply(fail(args.error()));
      return true;
    }
    try {
      // args and caller are references to locals of invoke, so a handler must copy what its later
      // work needs. This function's own Reply copy is released on return; from then on the
      // handler's copies keep the call open.
      command->later(*args, caller, reply);
    } catch (const std::exception& e) {
      report_task_exception("command " + command->name, &e);
      reply(fail(std::string("internal error: ") + e.what()));
    } catch (...) {
      report_task_exception("command " + command->name, nullptr);
      reply(fail("internal error"));
    }
  } else {
    // Payload and caller are moved into the task because invoke may return before it runs. The
    // command is kept as a plain pointer, so the dispatcher must outlive the task.
    runtime_.spawn([command, payload = std::move(payload), caller = std::move(caller),
                    finish = std::move(finish)]() mutable {
      finish(run_one(*command, payload, caller));
    });
  }
  return true;
}

}  // namespace tidemark::core
