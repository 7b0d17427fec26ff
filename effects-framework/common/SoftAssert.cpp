#include "effects-framework/common/SoftAssert.h"

#include <omnil/SoftError.h>

namespace plimo {

void reportSoftAssert(const char* file, const char* function, int line) {
  using velkor::omnil::softerror::Severity;
  const std::string path = velkor::omnil::softerror::sourcePath(file);
  velkor::omnil::softerror::printSoftError(file, function, line, Severity::Error, "app",
                                           "Assert triggered on line: %d, in file: %s", line,
                                           path.c_str());
}

}  // namespace plimo
