/*
 * Reads a media information atom and builds the one of a repaired track. The media header is
 * looked for only as the first child, and its type sets `kind`; the other children are then
 * collected by a walk. A built object writes its media header from mediaHeaderForWriting, not from
 * the fields that reading fills.
 */
#include "container/CMinf.h"

#include <new>

#include "container/AtomUtil.h"
#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"

namespace qv {

using namespace atom;

CMinf::CMinf(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  // Moves past the first child only if that is a known media header; any other first child is left
  // for the walk.
  size_t off = 8;
  try {
    uint32_t sz = SizeAt(d, n, 8);
    uint32_t t = TypeAt(d, n, 8);
    if (ChildFits(8, sz, n)) {
      if (t == FourCC("vmhd")) {
        vmhd = std::make_unique<CVmhd>(d + 8, sz);
        kind = std::string(VIDEO_MEDIA);
        off += sz;
      } else if (t == FourCC("smhd")) {
        smhd = std::make_unique<CSmhd>(d + 8, sz);
        kind = std::string(AUDIO_MEDIA);
        off += sz;
      } else if (t == FourCC("gmhd")) {
        gmhd = std::make_unique<CGmhd>(d + 8, sz);
        kind = std::string(UNKNOWN_MEDIA);
        off += sz;
      }
    }
    // Children up to the last one whose header lies wholly in the atom.
    WalkChildren(d, n, off, n >= 8 ? n - 7 : 0, [this](uint32_t t, const uint8_t* c, uint32_t sz) {
      if (t == FourCC("gmin")) {
        gmin = std::make_unique<CGmin>(c, sz);
      } else if (t == FourCC("hdlr")) {
        hdlr = std::make_unique<CHdlr>(c, sz);
      } else if (t == FourCC("dinf")) {
        dinf = std::make_unique<CDinf>(c, sz);
      } else if (t == FourCC("stbl")) {
        auto table = std::make_unique<CStbl>(c, sz);
        // The last `stbl` decides: a rejected one also drops an earlier accepted one.
        if (table->Accepted()) stbl = std::move(table);
        else stbl.reset();
      } else {
        return false;
      }
      return true;
    });
  } catch (const std::bad_alloc&) {
    // What was read before stays.
  }
}

CMinf::~CMinf() = default;

void CMinf::Serialise() {
  serialised.clear();
  AppendHeader(serialised, size, type);
  auto add = [this](const std::vector<uint8_t>& b) { serialised.insert(serialised.end(), b.begin(), b.end()); };
  // At most one of the two casts succeeds; with no header set, both give null and none is written.
  if (auto* v = dynamic_cast<CVmhd*>(mediaHeaderForWriting.get())) add(v->serialised);
  if (auto* s = dynamic_cast<CSmhd*>(mediaHeaderForWriting.get())) add(s->serialised);
  if (hdlr) add(hdlr->serialised);
  if (dinf) add(dinf->serialised);
  if (stbl) add(stbl->serialised);
}

std::unique_ptr<CMinf> CMinf::BuildFromRequest(const CAtomCreationRequest& request, std::string_view tag) const {
  if (!stbl) return nullptr;
  auto m = std::make_unique<CMinf>();
  m->type = type;
  m->stbl = stbl->BuildFromRequest(request);
  uint64_t headerSize = 0;
  if (KindIs(tag, VIDEO_REQUEST)) {
    auto v = CVmhd::Build();
    // Taken before the move, which leaves `v` null.
    headerSize = v->serialised.size();
    m->mediaHeaderForWriting = std::move(v);
    m->kind = std::string(VIDEO_MEDIA);
  } else {
    auto s = CSmhd::Build();
    headerSize = s->serialised.size();
    m->mediaHeaderForWriting = std::move(s);
    m->kind = std::string(AUDIO_MEDIA);
  }
  m->hdlr = CHdlr::Build(0, FourCC("dhlr"));
  m->dinf = CDinf::Build();
  // The 8 is this atom's own header. The size must be complete before Serialise, which writes it
  // first.
  m->size = uint32_t(m->stbl->serialised.size() + headerSize + m->hdlr->serialised.size() +
                     m->dinf->serialised.size() + 8);
  m->Serialise();
  // Only now: both the size sum and Serialise read the sample table's bytes, which have since been
  // copied into this atom's.
  ReleaseWritten(m->stbl->serialised);
  return m;
}

}  // namespace qv
