// The terminal's one way to a user-visible text: the current language's,
// else the English file's, else the English text built in here, so that a
// raw IDS_ key never reaches the user (a missing language folder, a work
// folder that could not be made before a language was chosen).
#pragma once

#include <string>

namespace qv::cli {

std::string Text(const std::string& key);

}  // namespace qv::cli
