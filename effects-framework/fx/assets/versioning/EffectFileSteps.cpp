/*
 * Provides the small edits on JSON objects that effect-file steps share: dropping a default,
 * translating a value through a table, and building or reading a dimension. A value that cannot be
 * carried over raises an exception instead of being lost silently.
 */
#include "effects-framework/fx/assets/versioning/EffectFileSteps.h"

#include <cmath>

#include <wemble/json.h>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"

namespace plimo::fx::steps {

using versioning::MigrationError;
using wemble::dynamic;

void eraseIfDefault(dynamic& object, const std::string& key, const dynamic& defaultValue) {
  // A missing key counts as already erased.
  const dynamic* member = object.get_ptr(key);
  if (member == nullptr) return;
  if (*member == defaultValue) {
    object.erase(key);
    return;
  }
  throw MigrationError("Cannot migrate by erasing value: " + wemble::toPrettyJson(*member) +
                       ". Erasable default value is: " + wemble::toPrettyJson(defaultValue));
}

void mapValue(dynamic& object, const std::string& key, const ValueTable& table) {
  dynamic* member = object.get_ptr(key);
  if (member == nullptr) return;
  for (const auto& [from, to] : table) {
    if (*member == from) {
      *member = to;
      // Stops at the first match, so a replacement is not mapped again: with pairs a to b and b to
      // c, a becomes b.
      return;
    }
  }
  std::string known;
  for (const auto& entry : table) {
    if (!known.empty()) known += ",";
    known += wemble::toPrettyJson(entry.first);
  }
  throw MigrationError("Unknown value: " + wemble::toPrettyJson(*member) +
                       ". Known values are: " + known);
}

// The float is widened, not rounded to a short decimal: 0.1f is stored as about 0.100000001.
dynamic makeDimen(float value, const std::string& unit) {
  return dynamic::object("modelName", "dimen")("value", static_cast<double>(value))("unit", unit);
}

int64_t dimenToInteger(const dynamic& object, const std::string& key) {
  dynamic dimen = object.getDefault(key, makeDimen(0, "px"));
  // Drops the fraction, so 2.7 gives 2 and -2.7 gives -2. The unit is not looked at. The lower
  // bound below is inclusive because -2^63 fits in 64 bits, while 2^63 does not.
  const double value = std::trunc(dimen["value"].asDouble());
  // Outside this range, and NaN, the truncation has no 64-bit value.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
    throw wemble::ConversionError("dimension value out of integer range");
  }
  return static_cast<int64_t>(value);
}

}  // namespace plimo::fx::steps
