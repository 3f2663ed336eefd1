// File names in the JSON output. A name on Linux is any bytes: a name that
// is not UTF-8 is given as text with each invalid byte replaced by U+FFFD,
// and its bytes as lowercase hex in a field of its own ("<key>_bytes"), so
// that a reader can still find the file. Every document is written with
// invalid bytes replaced, so that no text ever stops the output.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qv::cli {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsUtf8(const std::string& text);

// The bytes as lowercase hex, two digits each.
std::string HexBytes(const std::string& bytes);

// Sets j[key] to the name, and j[key + "_bytes"] when the name is not UTF-8.
template <typename Json>
void PutName(Json& j, const std::string& key, const std::string& name) {
  j[key] = name;
  if (!IsUtf8(name)) j[key + "_bytes"] = HexBytes(name);
}

// The document as text, invalid UTF-8 replaced (never an exception).
template <typename Json>
std::string DumpJson(const Json& j, int indent = -1) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qv::cli
