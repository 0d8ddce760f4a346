// Strict JSON reading in one linear pass, shared by the file readers and the page bridge.
#pragma once

#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace tidemark::json_strict {

// Parses one JSON value from text: white space only around it, no key twice in one object
// ("duplicate field `key`"), at most `max_depth` levels of nesting ("recursion limit exceeded").
// The work is linear in the size of the text, whatever its shape.
Result<json> parse(std::string_view text, int max_depth = 128);

}  // namespace tidemark::json_strict
