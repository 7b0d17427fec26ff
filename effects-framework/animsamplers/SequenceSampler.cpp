/*
 * Raises the soft assertion outside the header, so the template needn't include SoftAssert.h.
 */
#include "effects-framework/animsamplers/SequenceSampler.h"

#include "effects-framework/common/SoftAssert.h"

namespace plimo::animsamplers {

void reportSequenceProgressOutOfRange() { PLIMO_SOFT_ASSERT(false); }

}  // namespace plimo::animsamplers
