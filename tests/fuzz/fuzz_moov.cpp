// Fuzzes the movie parser (the whole atom tree below a `moov`) on arbitrary
// bytes, and the top-level block scan over the same bytes held in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/AtomModel.h"
#include "container/CAtomCreationRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser is handed exactly the atom's bytes, in a buffer of their own so
  // that any read past them is caught.
  std::vector<uint8_t> atom(data, data + size);
  qv::CMoov moov(atom.data(), atom.size());
  for (const auto& t : moov.tracks) {
    if (const qv::CStsd* stsd = t->Stsd()) {
      (void)stsd->NalLengthSize();
      (void)stsd->AudioDecoderSpecificInfo();
    }
  }

  qv::GFile file;
  file.ParseBuffer(atom.data(), atom.size());
  (void)file.GetNalLengthSize();
  (void)file.GetSequenceParameterSet();
  (void)file.GetPictureParameterSet();
  (void)file.GetVideoParameterSet();
  (void)file.GetAudioDecoderSpecificInfo();
  return 0;
}
