// Turns what the container model learned about a file into a JSON document
// and into readable text. Walks the model; the atom classes know nothing of it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qv {
class GFile;
}

namespace qv::cli {

// The model as JSON: usable movie, tracks, codec configuration, mdat and ftyp.
nlohmann::ordered_json DescribeModel(const GFile& file, const std::string& path);
// The same document as indented text lines.
std::string FormatModelText(const nlohmann::ordered_json& model);

}  // namespace qv::cli
