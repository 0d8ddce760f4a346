// Alerts on the Island, the peek the page asks for while one shows, and the size the page reports.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"
#include "core/app.h"
#include "isla/shared.h"

namespace tidemark::isla {

inline constexpr uint64_t kMaxPeekMs = 15000;
inline constexpr uint32_t kAlertCommandMs = 3500;

// The "isla:alert" payload: {icon, title, text, ms, important}; important for "bell" and
// "battery-low" exactly.
json alert_payload(const std::string& icon, const std::string& title, const std::string& text,
                   uint32_t ms);
// Sends the alert to the Island page (lost when the Island is off). Any thread.
void show_isla_alert(core::App& app, const std::string& icon, const std::string& title,
                     const std::string& text, uint32_t ms);

// Keeps the Island peeking for `ms` (at most 15 s) from `now`.
void isla_peek(uint64_t ms, bool important, MonoInstant now);
// Stores the page's shape size, width within 40..420 and height within 20..340.
void isla_resize(double w, double h);

}  // namespace tidemark::isla
