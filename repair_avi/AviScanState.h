// The AVI engine's codes and its run state.
#pragma once

#include <cstdint>

namespace qv {

// Four-character codes as the little-endian 32-bit words the bytes form, and
// two-character chunk types as 16-bit words.
constexpr uint32_t AviCode(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}
constexpr uint16_t AviType(const char (&s)[3]) { return uint16_t(uint8_t(s[0]) | (uint8_t(s[1]) << 8)); }

inline constexpr uint32_t RIFF_AVI = AviCode("RIFF");
inline constexpr uint32_t AVI0_AVI = AviCode("AVI ");
inline constexpr uint32_t LIST_AVI = AviCode("LIST");
inline constexpr uint32_t JUNK_AVI = AviCode("JUNK");
inline constexpr uint32_t idx1_AVI = AviCode("idx1");
inline constexpr uint32_t movi_AVI = AviCode("movi");
inline constexpr uint32_t vids_AVI = AviCode("vids");
inline constexpr uint32_t auds_AVI = AviCode("auds");
inline constexpr uint16_t wb_AVI = AviType("wb");
inline constexpr uint16_t dc_AVI = AviType("dc");
inline constexpr uint16_t db_AVI = AviType("db");
inline constexpr uint16_t xx_AVI = AviType("xx");
inline constexpr uint16_t ix_AVI = AviType("ix");
inline constexpr uint16_t id_AVI = AviType("id");
inline constexpr uint32_t odml_AVI = AviCode("odml");
inline constexpr uint32_t indx_AVI = AviCode("indx");

inline constexpr uint32_t hdrl_AVI = AviCode("hdrl");
inline constexpr uint32_t strl_AVI = AviCode("strl");
inline constexpr uint32_t INFO_AVI = AviCode("INFO");
inline constexpr uint32_t avih_AVI = AviCode("avih");
inline constexpr uint32_t strh_AVI = AviCode("strh");
inline constexpr uint32_t strf_AVI = AviCode("strf");
inline constexpr uint32_t mjpg_AVI = AviCode("mjpg");
inline constexpr uint32_t MJPG_AVI = AviCode("MJPG");
inline constexpr uint32_t MSVC_AVI = AviCode("MSVC");
inline constexpr uint32_t msvc_AVI = AviCode("msvc");
inline constexpr uint32_t DIB0_AVI = AviCode("DIB ");

// One repair run's state; reset at the start of every run.
struct AviScanState {
  uint64_t ullTotalFileSize = 0;
  uint64_t ullScanPos = 0;
  // Bytes written to the output after its first 8 bytes; becomes the RIFF size.
  uint64_t ullRiffSize = 0;

  bool riffWritten = false;
  bool aviWritten = false;
  bool headerListDone = false;
  bool headerStarted = false;
  bool moviStarted = false;
  bool dataStarted = false;
  bool videoStreamSeen = false;
  bool audioStreamSeen = false;
  bool infoSeen = false;
  bool curVideo = false;
  bool curAudio = false;
  bool padPending = false;

  uint32_t bNoOfStream = 0;
  // Main-header width and height as corrected (0 when no header list was read).
  uint32_t mainWidth = 0;
  uint32_t mainHeight = 0;
  uint32_t curHandler = 0;  // fccHandler of the stream list being handled

  uint64_t bmoviLISTSize = 0;
  uint64_t bRelOff = 0;
  uint64_t bheaderListSize = 0;
  uint64_t ullMoviListPos = 0;
  uint32_t nVideoChunks = 0;
  uint32_t nAudioChunks = 0;
};

}  // namespace qv
