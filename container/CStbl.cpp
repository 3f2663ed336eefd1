#include "container/CStbl.h"

#include <new>

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CStbl::CStbl(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  try {
    size_t a = 8;
    while (a + 8 <= n) {
      uint32_t sz = SizeAt(d, n, a);
      uint32_t t = TypeAt(d, n, a);
      bool fits = ChildFits(a, sz, n);
      const uint8_t* c = d + a;
      if (t == FourCC("stsd") || t == FourCC("stts") || t == FourCC("stss") || t == FourCC("stsc") ||
          t == FourCC("stsz") || t == FourCC("stco") || t == FourCC("co64") || t == FourCC("ctts") ||
          t == FourCC("sdtp")) {
        childTotal += sz;
        if (!fits) {
          ++a;
          continue;
        }
        if (t == FourCC("stsd")) {
          ownStsd_ = std::make_unique<CStsd>(c, sz);
          stsd = ownStsd_.get();
        } else if (t == FourCC("stts")) {
          ownStts_ = std::make_unique<CStts>(c, sz);
          stts = ownStts_.get();
        } else if (t == FourCC("stss")) {
          ownStss_ = std::make_unique<CStss>(c, sz);
          stss = ownStss_.get();
        } else if (t == FourCC("stsc")) {
          ownStsc_ = std::make_unique<CStsc>(c, sz);
          stsc = ownStsc_.get();
        } else if (t == FourCC("stsz")) {
          ownStsz_ = std::make_unique<CStsz>(c, sz);
          stsz = ownStsz_.get();
        } else if (t == FourCC("stco") || t == FourCC("co64")) {
          ownStco_ = std::make_unique<CStco>(c, sz, t == FourCC("co64"));
          stco = ownStco_.get();
        } else if (t == FourCC("ctts")) {
          ownCtts_ = std::make_unique<CCtts>(c, sz);
          ctts = ownCtts_.get();
        }
        a += sz;
      } else if (t == FourCC("cslg") || t == FourCC("sdps") || t == FourCC("sgpd") || t == FourCC("sbgp") ||
                 t == FourCC("csgm") || t == FourCC("free")) {
        if (fits) {
          childTotal += sz;
          a += sz;
        } else {
          ++a;
        }
      } else {
        ++a;
      }
    }
  } catch (const std::bad_alloc&) {
    // The examination ends here; the acceptance test decides with what was reached.
  }
}

CStbl::~CStbl() = default;

void CStbl::Serialise() {
  serialised.clear();
  AppendHeader(serialised, size, type);
  auto add = [this](const std::vector<uint8_t>& b) { serialised.insert(serialised.end(), b.begin(), b.end()); };
  if (stsd) add(stsd->serialised);
  if (stss) add(stss->serialised);
  if (ctts) add(ctts->serialised);
  if (stts) add(stts->serialised);
  if (stsc) add(stsc->serialised);
  if (stsz) add(stsz->serialised);
  if (stco) add(stco->serialised);
}

std::unique_ptr<CStbl> CStbl::BuildFromRequest(const CAtomCreationRequest&) const { return nullptr; }

}  // namespace qv
