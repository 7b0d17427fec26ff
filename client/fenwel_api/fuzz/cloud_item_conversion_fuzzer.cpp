// A file resource from the cloud API: read by the client's JSON reader, then converted into an
// item, a permission and spell corrections, whatever its members hold.
#include <sstream>
#include <string>

#include "client/fenwel_api/fenwel_util.h"
#include "client/proto/query_response.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brannic::fenwel_api;
  Json::Value value;
  sparrin::client::JsonCppData json(&value);
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  if (!json.LoadFromJsonStream(&stream).ok()) return 0;
  const sparrin::client::JsonCppData view(value);
  fenwel::ds::Item item;
  ConvertFileToItem(view, &item);
  item.SerializeAsString();
  fenwel::ds::Permission permission;
  ConvertUserToPermission(view, &permission);
  fenwel::ds::SpellResponse spell;
  ConvertSpellCorrections(view, &spell);
  return 0;
}
