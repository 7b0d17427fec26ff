/*
 * Each mark sets handled_, which nothing here clears, and overwrites consumed_, so the last call
 * decides who had the touch.
 */
#include "effects-framework/fx/services/Touch.h"

namespace plimo::services {

Touch::Touch(std::pair<uint32_t, uint32_t> location, int32_t type, int32_t state)
    : location_(location), type_(type), state_(state) {}

void Touch::markConsumed() {
  consumed_ = true;
  handled_ = true;
}

void Touch::markNotConsumed() {
  consumed_ = false;
  handled_ = true;
}

}  // namespace plimo::services
