// The whole client against a cloud that fails: unreachable, refusing the start-up listing, or
// answering with errors. Each case runs the real client core, engine, SQLite store and cloud data
// source; the fake cloud answers on loopback.
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

using fenwel::ds::MutateItemResponse;

MutateItemResponse CreateFolder(EndToEndClient& client, const std::string& title,
                                const std::string& parent) {
  return client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
    fenwel::ds::CreateItemRequest request;
    request.set_mime_type(kFolderMimeType);
    request.set_title(title);
    if (!parent.empty()) request.add_parent(parent);
    core->Create(request, std::move(done));
  });
}

// With nothing listening the client starts from an empty store: a create either makes its item
// locally, under a local id, or fails; it never answers success without the item.
TEST(OfflineClientTest, ACreateAnswersItsItemOrAFailureNeverABareSuccess) {
  TempDir dir;
  ScopedLogCapture logs;
  EndToEndClient client(
      {dir.File("client.db"), "https://127.0.0.1:1", ""},
      [](options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
  ASSERT_EQ(client.Start(), SUCCESS);
  for (const std::string parent : {"root", ""}) {
    SCOPED_TRACE("parent '" + parent + "'");
    MutateItemResponse folder = CreateFolder(client, "Offline folder", parent);
    if (folder.status() == fenwel::ds::SUCCESS ||
        folder.status() == fenwel::ds::OPTIMISTIC_SUCCESS) {
      ASSERT_TRUE(folder.has_item()) << "success without the item";
      EXPECT_EQ(folder.item().id().rfind("local-", 0), 0u) << folder.item().id();
      EXPECT_EQ(folder.item().title(), "Offline folder");
      MutateItemResponse file = client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
        fenwel::ds::CreateItemRequest request;
        request.set_mime_type("text/plain");
        request.set_title("inside.txt");
        request.add_parent(folder.item().id());
        core->Create(request, std::move(done));
      });
      EXPECT_EQ(file.status(), fenwel::ds::SUCCESS) << file.error_message();
      ASSERT_TRUE(file.has_item());
      ASSERT_EQ(file.item().parent_size(), 1);
      EXPECT_EQ(file.item().parent(0), folder.item().id());
    } else {
      // Not the test's own placeholder: an answer came, and it says why nothing was made.
      EXPECT_NE(folder.status(), fenwel::ds::ResultStatus(30)) << "no answer";
      EXPECT_FALSE(folder.has_item());
    }
  }
}

}  // namespace
}  // namespace brannic::testing
