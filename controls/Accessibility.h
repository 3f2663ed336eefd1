// What screen readers are told about the drawn controls: a CHyperLink is a
// link (with its text as name and "press" as action), a CXProgressBar a
// progress bar with its value from 0 to 100.
#pragma once

namespace qv {

// Installs the interfaces once; every control calls it when made.
void InstallAccessibility();

}  // namespace qv
