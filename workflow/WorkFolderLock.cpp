/*
 * Opens the run folder on Acquire; the destructor closes it only if that succeeded.
 */
#include "workflow/WorkFolderLock.h"

namespace qv {

WorkFolderAccess WorkFolderLock::Acquire() {
  status_ = OpenRunFolder();
  held_ = status_.Ready();
  return held_ ? WorkFolderAccess::Ready : WorkFolderAccess::Unavailable;
}

WorkFolderLock::~WorkFolderLock() {
  if (held_) CloseRunFolder();
}

}  // namespace qv
