// The user's interface language as a Windows language identifier (1033
// English (US), 1036 French (France), 3082 Spanish (Spain), ...), taken from
// LC_ALL, LC_MESSAGES or LANG, the first that is set. 0 when none is set or
// the locale is "C"/"POSIX".
#pragma once

#include <string>

namespace qv {

int SystemLanguageId();

// The identifier of a locale name such as "fr_BE.UTF-8" or "de"; 0 when
// unknown.
int LanguageIdFromLocale(const std::string& locale);

}  // namespace qv
