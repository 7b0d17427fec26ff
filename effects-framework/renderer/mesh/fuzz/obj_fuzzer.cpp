// OBJ text through both passes the mesh loader makes: count the statements, then record them
// into buffers sized by the count and build the indexed geometry.
#include <stdexcept>

#include "effects-framework/platform/io/MemoryInputStream.h"
#include "effects-framework/renderer/mesh/GeometryDataRecorder.h"
#include "effects-framework/renderer/mesh/ObjParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plimo::renderer;
  plimo::platform::MemoryInputStream stream(data, size);
  try {
    ObjParser parser(stream);
    ObjElementCounter counter;
    parser.parse(counter);
    GeometryDataRecorder recorder(counter);
    parser.parse(recorder);
    GeometryData geometry;
    recorder.build(geometry);
  } catch (const std::exception&) {
    // Over-long lines and broken faces are refused by exceptions; crashes are findings.
  }
  return 0;
}
