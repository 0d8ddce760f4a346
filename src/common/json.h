// JSON values keep their members in insertion order, so records serialise in their declared order.
#pragma once

#include <nlohmann/json.hpp>

namespace tidemark {
using json = nlohmann::ordered_json;
}  // namespace tidemark
