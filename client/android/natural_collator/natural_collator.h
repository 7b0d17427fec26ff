// The process-wide natural order of titles: digit runs compare by value, so "File 2" sorts
// before "File 11". The comparator is chosen once, at first use: the device's ICU, a Java
// collator installed through the JNI export, or the locale "en_US.UTF-8".
#pragma once

#include <string>

#include "client/FileSyncExport.h"

namespace brannic {

FILESYNC_EXPORT int NaturalCompare(const char* a, int a_length, const char* b, int b_length);
inline int NaturalCompare(const std::string& a, const std::string& b) {
  return NaturalCompare(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
}
// Whether two strings fall into one natural-order group (used on title initials).
FILESYNC_EXPORT bool NaturalCollationEquivalent(const std::string& a, const std::string& b);

// The fallback for a pair ICU cannot compare: bytes up to the first difference, a zero byte or
// `a_length` bytes, the end of `b` counting as a zero byte.
FILESYNC_EXPORT int NaturalByteCompare(const char* a, int a_length, const char* b, int b_length);

// Points the ICU candidate at other libraries and one version; only before the first comparison.
FILESYNC_EXPORT void SetIcuLibrariesForTesting(const std::string& uc_path,
                                               const std::string& i18n_path, int version);

}  // namespace brannic
