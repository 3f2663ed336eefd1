// Kind tags of tracks, media, coder formats and creation requests, and the two
// process-wide "current coder format" values that the sample description
// reader sets and the repair engine branches on.
#pragma once

#include <string>
#include <string_view>

namespace qv {

inline constexpr std::string_view VIDEO_TRACK = "VIDEO_TRACK";
inline constexpr std::string_view AUDIO_TRACK = "AUDIO_TRACK";
inline constexpr std::string_view UNKNOWN_TRACK = "UNKNOWN_TRACK";
inline constexpr std::string_view VIDEO_MEDIA = "VIDEO_MEDIA";
inline constexpr std::string_view AUDIO_MEDIA = "AUDIO_MEDIA";
inline constexpr std::string_view UNKNOWN_MEDIA = "UNKNOWN_MEDIA";
inline constexpr std::string_view AVC1_VIDEO_CODER_FORMAT = "AVC1_VIDEO_CODER_FORMAT";
inline constexpr std::string_view HVC1_VIDEO_CODER_FORMAT = "HVC1_VIDEO_CODER_FORMAT";
inline constexpr std::string_view UNKNOWN_VIDEO_CODER_FORMAT = "UNKNOWN_VIDEO_CODER_FORMAT";
inline constexpr std::string_view MP4A_AUDIO_CODER_FORMAT = "MP4A_AUDIO_CODER_FORMAT";
inline constexpr std::string_view SOWT_AUDIO_CODER_FORMAT = "SOWT_AUDIO_CODER_FORMAT";
inline constexpr std::string_view TWOS_AUDIO_CODER_FORMAT = "TWOS_AUDIO_CODER_FORMAT";
// PCM described by its format flags (`lpcm`: integer or float, either byte
// order, 8 to 64 bits per channel).
inline constexpr std::string_view LPCM_AUDIO_CODER_FORMAT = "LPCM_AUDIO_CODER_FORMAT";
inline constexpr std::string_view VIDEO_REQUEST = "VIDEO_REQUEST";
inline constexpr std::string_view AUDIO_REQUEST = "AUDIO_REQUEST";

// Tags are compared without regard to case.
bool KindIs(std::string_view value, std::string_view tag);
// Uncompressed sound: sowt, twos or lpcm, whose chunks are runs of whole
// sample frames.
bool IsPcmKind(std::string_view value);

// The coder formats of the last sample description tables read (empty until
// one is read). Safe to read from any thread.
std::string CurrentVideoCoderFormat();
std::string CurrentAudioCoderFormat();
void SetCurrentVideoCoderFormat(std::string_view tag);
void SetCurrentAudioCoderFormat(std::string_view tag);

}  // namespace qv
