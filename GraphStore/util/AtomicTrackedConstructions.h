// An empty base that marks classes whose constructions may be counted. It holds no data and does
// nothing.
#pragma once

namespace velkor::mobile::graphstore::util {

template <typename T>
class AtomicTrackedConstructions {};

}  // namespace velkor::mobile::graphstore::util
