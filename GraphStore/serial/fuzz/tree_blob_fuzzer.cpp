// A cached tree blob read back over the sample schema: a tree, or one of the reader's
// exceptions for a corrupt or short blob. A tree that reads writes a blob that reads again.
#include <cstdlib>
#include <sstream>
#include <string>

#include "GraphStore/Exception.h"
#include "GraphStore/serial/TreeSerializer.h"
#include "GraphStore/tests/GraphFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const graphtest::Graph* graph = new graphtest::Graph;
  static const auto resolver = std::make_shared<graphtest::AnyTypeResolver>(graphtest::shapeOf(
      {graphtest::scalar("name"), graphtest::scalar("age"), graphtest::scalar("verified")}));
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::shared_ptr<graphtest::Tree> tree;
  try {
    cereal::BinaryInputArchive archive(in);
    tree = loadTree(archive, graph->factory(), resolver);
  } catch (const std::exception&) {
    return 0;  // a refused blob
  }
  if (!tree) return 0;
  std::ostringstream out;
  {
    cereal::BinaryOutputArchive archive(out);
    save(archive, *tree, graph->factory());
  }
  std::istringstream again(out.str());
  cereal::BinaryInputArchive archive(again);
  if (!loadTree(archive, graph->factory(), resolver)) abort();
  return 0;
}
