/*
 * Maps a locale name to a numeric language identifier through a constant table. SystemLanguageId
 * picks the environment variable and hands its value to LanguageIdFromLocale, which strips the
 * suffix, evens out the case, and looks for the full name, then for the language alone.
 */
#include "platform/Locale.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace qv {

namespace {

struct LocaleId {
  std::string_view name;  // "ll_CC" or "ll" (the language's main identifier)
  int id;
};

// Names are compared exactly after the case is evened out, so entries need a lower-case language
// and an upper-case country. "zh" has no entry of its own, so "zh_HK" gives 0, while "en_ZA" falls
// back to 1033.
constexpr LocaleId kLocales[] = {
    {"en", 1033},    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129},
    {"en_IE", 6153}, {"fr", 1036},    {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108},
    {"fr_LU", 5132}, {"de", 1031},    {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"de_LU", 4103},
    {"de_LI", 5127}, {"it", 1040},    {"it_IT", 1040}, {"it_CH", 2064}, {"pt", 2070},    {"pt_PT", 2070},
    {"pt_BR", 1046}, {"es", 3082},    {"es_ES", 3082}, {"es_MX", 2058}, {"es_GT", 4106}, {"es_CR", 5130},
    {"es_PA", 6154}, {"es_DO", 7178}, {"es_VE", 8202}, {"es_CO", 9226}, {"es_PE", 10250}, {"es_AR", 11274},
    {"es_EC", 12298}, {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394},
    {"es_SV", 17418}, {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490}, {"nl", 1043}, {"nl_NL", 1043},
    {"nl_BE", 2067}, {"ja", 1041},    {"ja_JP", 1041}, {"zh_CN", 2052}, {"zh_TW", 1028}, {"ru", 1049},
    {"ru_RU", 1049}, {"pl", 1045},    {"pl_PL", 1045}, {"sv", 1053},    {"sv_SE", 1053}, {"ko", 1042},
    {"ko_KR", 1042},
};

}  // namespace

int LanguageIdFromLocale(const std::string& locale) {
  // "ll_CC.codeset@modifier" -> "ll_CC"
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return 0;
  std::string language = name.substr(0, name.find('_'));
  for (char& c : language) c = char(std::tolower(static_cast<unsigned char>(c)));
  // "FR_be.UTF-8" becomes "fr" and "BE", so full is "fr_BE" and the result 2060.
  std::string country = name.find('_') == std::string::npos ? "" : name.substr(name.find('_') + 1);
  for (char& c : country) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string full = country.empty() ? language : language + "_" + country;
  for (const auto& l : kLocales)
    if (l.name == full) return l.id;
  for (const auto& l : kLocales)
    if (l.name == language) return l.id;
  return 0;
}

int SystemLanguageId() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // An empty variable counts as unset. The first one with a value decides even when it maps to
    // 0: LC_ALL=C hides LANG=fr_FR.
    if (v && *v) return LanguageIdFromLocale(v);
  }
  return 0;
}

}  // namespace qv
