/*
 * Compares kind tags and holds the two current coder formats, which one mutex guards so that
 * threads can read and set them. Video and audio are locked separately, so reading both does not
 * give a joint snapshot.
 */
#include "container/Kinds.h"

#include <mutex>

namespace qv {

bool KindIs(std::string_view value, std::string_view tag) {
  if (value.size() != tag.size()) return false;
  for (size_t i = 0; i < value.size(); ++i) {
    // Folds ASCII letters only, so the result does not depend on the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(value[i]) != lower(tag[i])) return false;
  }
  return true;
}

bool IsPcmKind(std::string_view value) {
  return KindIs(value, SOWT_AUDIO_CODER_FORMAT) || KindIs(value, TWOS_AUDIO_CODER_FORMAT) ||
         KindIs(value, LPCM_AUDIO_CODER_FORMAT);
}

namespace {
std::mutex g_formatMutex;
std::string g_videoFormat;
std::string g_audioFormat;
}  // namespace

// Returns a copy, which stays valid when another thread sets a new format.
std::string CurrentVideoCoderFormat() {
  std::lock_guard<std::mutex> lock(g_formatMutex);
  return g_videoFormat;
}
std::string CurrentAudioCoderFormat() {
  std::lock_guard<std::mutex> lock(g_formatMutex);
  return g_audioFormat;
}
void SetCurrentVideoCoderFormat(std::string_view tag) {
  std::lock_guard<std::mutex> lock(g_formatMutex);
  g_videoFormat = std::string(tag);
}
void SetCurrentAudioCoderFormat(std::string_view tag) {
  std::lock_guard<std::mutex> lock(g_formatMutex);
  g_audioFormat = std::string(tag);
}

}  // namespace qv
