// An item's wire bytes from the server: a parse ends cleanly, and what it accepted writes bytes
// that read back to the same bytes.
#include <cstdlib>
#include <string>

#include "client/proto/item.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fenwel::ds::Item item;
  if (!item.ParsePartialFromArray(data, static_cast<int>(size))) return 0;
  const std::string written = item.SerializePartialAsString();
  fenwel::ds::Item again;
  if (!again.ParsePartialFromString(written)) abort();
  if (again.SerializePartialAsString() != written) abort();
  return 0;
}
