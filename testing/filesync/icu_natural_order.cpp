// Linked into every test binary whose title order matters: titles are ordered by Debian's ICU,
// as on a device, instead of the locale's collation. Runs before the first comparison.
#include "client/android/natural_collator/natural_collator.h"

namespace {

const bool kIcuInstalled = [] {
  brannic::SetIcuLibrariesForTesting("libicuuc.so.72", "libicui18n.so.72", 72);
  return true;
}();

}  // namespace
