#include "client/sync/pinning_util/pinning_util.h"

namespace brannic {

void PinningHook(bool /*pinned*/, LocalStoreInterface* /*store*/, fenwel::ds::Item* /*item*/,
                 const DescendantVisitor& /*descendants*/, const ItemListener& /*listener*/) {}

void ReparentingHook(LocalStoreInterface* /*store*/, fenwel::ds::Item* /*item*/,
                     const DescendantVisitor& /*descendants*/, const ItemListener& /*listener*/) {}

}  // namespace brannic
