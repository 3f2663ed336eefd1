// Common base of the model's heap objects: a virtual destructor and nothing
// else, so that lists of mixed entries can be owned through one pointer type.
#pragma once

namespace qv {

class CObject {
 public:
  CObject() = default;
  virtual ~CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

}  // namespace qv
