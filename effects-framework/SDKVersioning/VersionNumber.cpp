/*
 * Joins major and minor with a dot, unpadded: {0, 10} gives "0.10".
 */
#include "effects-framework/SDKVersioning/VersionNumber.h"

namespace plimo::versioning {

std::string toString(const VersionNumber& number) {
  return std::to_string(number.major) + "." + std::to_string(number.minor);
}

}  // namespace plimo::versioning
