/*
 * Scans a chunk's start codes up to the first picture and collects two independent results: the
 * size and time base from the first layer header, and the encoder from user data. ParseLayer reads
 * the header bit by bit and writes to the result after its last check, so a failed header leaves
 * size and time base at 0. The encoder is reported even when no layer header was found or it
 * failed.
 */
#include "bitstream/Mpeg4Vol.h"

#include <algorithm>
#include <string_view>

#include "bitstream/BitReader.h"

namespace qv {
namespace {

// Offset of the byte after the next 00 00 01 at or after `from`, or n.
size_t NextStartCode(std::span<const uint8_t> d, size_t from) {
  for (size_t i = from; i + 3 <= d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i + 3;
  return d.size();
}

Mpeg4Encoder EncoderOf(std::span<const uint8_t> userData) {
  // The search covers at most 64 bytes and is not cut at the next start code. When several names
  // occur, the order of the tests decides.
  std::string_view s(reinterpret_cast<const char*>(userData.data()), std::min<size_t>(userData.size(), 64));
  if (s.find("XviD") != std::string_view::npos) return Mpeg4Encoder::XviD;
  if (s.find("DivX") != std::string_view::npos) return Mpeg4Encoder::DivX;
  if (s.find("Lavc") != std::string_view::npos || s.find("FFmpeg") != std::string_view::npos)
    return Mpeg4Encoder::Lavc;
  return Mpeg4Encoder::Unknown;
}

// The layer header after its start code; fills the size and time base.
Mpeg4VolError ParseLayer(std::span<const uint8_t> d, Mpeg4VolInfo& info) {
  BitReader br(d.data(), d.size());
  auto marker = [&br]() { return br.ReadBit() == 1; };
  // A marker test that fails because the bytes ran out is reported as Truncated, not as BadMarker.
  auto bad = [&br]() { return br.overrun() ? Mpeg4VolError::Truncated : Mpeg4VolError::BadMarker; };
  br.ReadBits(1);  // random_accessible_vol
  br.ReadBits(8);  // video_object_type_indication
  uint32_t verid = 1;
  if (br.ReadBit()) {  // is_object_layer_identifier
    verid = br.ReadBits(4);
    br.ReadBits(3);  // video_object_layer_priority
  }
  if (br.ReadBits(4) == 15) br.ReadBits(16);  // aspect_ratio_info, extended PAR
  if (br.ReadBit()) {                         // vol_control_parameters
    br.ReadBits(3);                           // chroma_format, low_delay
    if (br.ReadBit()) {                       // vbv_parameters: five fields, each closed by a marker
      // The fourth entry joins a 3-bit and an 11-bit part that have no marker between them.
      for (int bits : {15, 15, 15, 3 + 11, 15}) {
        br.ReadBits(bits);
        if (!marker()) return bad();
      }
    }
  }
  const uint32_t shape = br.ReadBits(2);
  if (shape == 3 && verid != 1) br.ReadBits(4);  // video_object_layer_shape_extension
  if (!marker()) return bad();
  const uint32_t resolution = br.ReadBits(16);
  if (!marker()) return bad();
  uint32_t increment = 0;
  if (br.ReadBit()) {  // fixed_vop_rate
    // The increment takes the fewest bits, at least one, that can hold 0 to resolution - 1: a
    // resolution of 25 gives 5 bits, since 16 < 25 <= 32.
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    increment = br.ReadBits(bits);
  }
  // No marker follows the increment directly, so a header cut there is caught here, before the
  // shape is judged.
  if (br.overrun()) return Mpeg4VolError::Truncated;
  if (shape != 0) return Mpeg4VolError::NotRectangular;
  if (!marker()) return bad();
  const uint32_t width = br.ReadBits(13);
  if (!marker()) return bad();
  const uint32_t height = br.ReadBits(13);
  if (!marker()) return bad();
  if (width == 0 || height == 0 || resolution == 0) return Mpeg4VolError::BadSize;
  info.width = int(width);
  info.height = int(height);
  info.timeResolution = resolution;
  info.fixedIncrement = increment;
  return Mpeg4VolError::None;
}

}  // namespace

Mpeg4VolInfo FindMpeg4Vol(std::span<const uint8_t> d) {
  Mpeg4VolInfo info;
  Mpeg4Encoder encoder = Mpeg4Encoder::Unknown;
  bool layerSeen = false;
  // `at` is the index of the code byte. A start code at the very end has no such byte;
  // NextStartCode then returns d.size() and the loop ends.
  for (size_t at = NextStartCode(d, 0); at < d.size(); at = NextStartCode(d, at)) {
    const uint8_t code = d[at];
    if (code == 0xB6) break;  // the first picture: headers come before it
    if (code == 0xB2 && encoder == Mpeg4Encoder::Unknown) encoder = EncoderOf(d.subspan(at + 1));
    if (code >= 0x20 && code <= 0x2F && !layerSeen) {
      // Set before parsing, so a later layer header is not tried when the first one fails.
      layerSeen = true;
      info.error = ParseLayer(d.subspan(at + 1), info);
    }
  }
  info.encoder = encoder;
  return info;
}

}  // namespace qv
