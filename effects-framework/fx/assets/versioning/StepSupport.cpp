/*
 * Supplies the small functions that the effect-file steps register per model object, one kind
 * refusing whatever reaches it and one pair writing or erasing a single member, plus a plain
 * substring test.
 */
#include "effects-framework/fx/assets/versioning/StepSupport.h"

#include <utility>

#include "effects-framework/SDKVersioning/model/json/MigrationError.h"

namespace plimo::fx::steps::detail {

// Only the pointer is captured, so `message` must outlive the returned function, as a string
// literal does.
std::function<void(wemble::dynamic&)> refuse(const char* message) {
  return [message](wemble::dynamic&) { throw versioning::MigrationError(message); };
}

Migrator setOrErase(const char* key, wemble::dynamic value) {
  return {[key, value = std::move(value)](wemble::dynamic& object) { object[key] = value; },
          [key](wemble::dynamic& object) { object.erase(key); }};
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace plimo::fx::steps::detail
