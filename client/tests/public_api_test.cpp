// Linked against libfilesync.so alone and built with every inline function of the facade and the
// message headers kept, so each symbol they reach must be exported. Running it round-trips
// messages that the facade takes and returns through the library's own code.
#include <cstdio>
#include <string>

#include "all_messages.h"
#include "client/common/brannic.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  fenwel::ds::ItemQueryResponse response;
  response.set_status(fenwel::ds::SUCCESS);
  fenwel::ds::Item* item = response.add_item();
  item->set_id("f0001");
  item->set_title("notes.txt");
  response.add_item()->set_id("f0002");
  const std::string bytes = response.SerializeAsString();

  fenwel::ds::ItemQueryResponse parsed;
  check(parsed.ParseFromString(bytes), "a serialized response parses");
  check(!fenwel::ds::ItemQueryResponse().IsInitialized(), "a required field is checked");
  check(parsed.item_size() == 2, "both items come back");
  check(parsed.item(0).title() == "notes.txt", "the title comes back");

  brannic::options::InitializeOptions options;
  options.set_database_path("/tmp/unused.db");
  brannic::options::InitializeOptions copy(options);
  check(copy.database_path() == "/tmp/unused.db", "a copy keeps its fields");
  check(brannic::Status_IsValid(brannic::SUCCESS), "an enum's numbers are known");
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
