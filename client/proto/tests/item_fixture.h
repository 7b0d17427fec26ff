// A fully filled item: every kind of field of the message family set, for round trips and
// benchmarks.
#pragma once

#include "client/proto/item.pb.h"

namespace testsupport {

fenwel::ds::Item FilledItem();

}  // namespace testsupport
