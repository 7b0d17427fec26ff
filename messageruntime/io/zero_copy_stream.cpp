#include "messageruntime/io/zero_copy_stream.h"

#include "messageruntime/stubs/common.h"

namespace morrin {
namespace protobuf {
namespace io {

ZeroCopyInputStream::~ZeroCopyInputStream() = default;
ZeroCopyOutputStream::~ZeroCopyOutputStream() = default;

bool ZeroCopyOutputStream::WriteAliasedRaw(const void* /*data*/, int /*size*/) {
  MORRIN_LOG(FATAL) << "This ZeroCopyOutputStream doesn't support aliasing. "
                       "Reaching here usually means a ZeroCopyOutputStream implementation bug.";
  return false;
}

}  // namespace io
}  // namespace protobuf
}  // namespace morrin
