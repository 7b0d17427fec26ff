// The failure of work whose owner went away before it ran: "invalidated".
#pragma once

#include "GraphStore/Exception.h"
#include "GraphStore/async/GraphAsyncExport.h"

namespace velkor::mobile::graphstore {

class GRAPHASYNC_EXPORT InvalidatedException : public Exception {
 public:
  InvalidatedException();
  ~InvalidatedException() override;
};

}  // namespace velkor::mobile::graphstore
