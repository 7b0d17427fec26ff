// The state of the sync engine's operation queue, handed to the store facade between uses.
#pragma once

#include <memory>
#include <vector>

#include "client/FileSyncExport.h"
#include "client/proto/operation.pb.h"

namespace brannic {

class FILESYNC_EXPORT OperationQueue {
 public:
  std::vector<std::unique_ptr<Operation>>& operations() { return operations_; }

 private:
  std::vector<std::unique_ptr<Operation>> operations_;
};

}  // namespace brannic
