// The end-to-end test's child: runs the client on the parent's files and commits mutations until
// it is killed, writing one line to the acknowledgement pipe for each one the client answered
// with success: "<stable id> <title>", the item's title from then on (every third mutation
// renames the last created item; titles are "child-<number>", numbers only grow); a refused
// one is "failed <status>".
//   end_to_end_child <database> <cloud url> <ca path> <ack fd> <first number>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "client/common/item_util.h"
#include "testing/filesync/end_to_end_client.h"

namespace {

using brannic::Brannic;

void Acknowledge(int fd, const std::string& line) {
  std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s database url ca ack_fd first_number\n", argv[0]);
    return 1;
  }
  const int ack_fd = std::atoi(argv[4]);
  int number = std::atoi(argv[5]);
  brannic::testing::EndToEndClient client(
      {argv[1], argv[2], argv[3]},
      [](brannic::options::InitializeOptions* options) { options->set_push_task_delay_ms(1); });
  if (client.Start() != brannic::SUCCESS) {
    Acknowledge(ack_fd, "start-failed");
    return 2;
  }
  Acknowledge(ack_fd, "started");
  std::string last_id;
  int64_t last_stable_id = 0;
  for (;; ++number) {
    const std::string title = "child-" + std::to_string(number);
    const bool rename = number % 3 == 2 && !last_id.empty();
    fenwel::ds::MutateItemResponse response =
        client.Mutate([&](Brannic* core, Brannic::MutateCallback done) {
          if (rename) {
            fenwel::ds::UpdateItemRequest request;
            request.set_id(last_id);
            request.set_title(title);
            core->Update(request, std::move(done));
          } else {
            fenwel::ds::CreateItemRequest request;
            request.set_mime_type("text/plain");
            request.set_title(title);
            request.add_parent("root");
            core->Create(request, std::move(done));
          }
        });
    if (response.status() != fenwel::ds::SUCCESS &&
        response.status() != fenwel::ds::OPTIMISTIC_SUCCESS) {
      Acknowledge(ack_fd, "failed " + std::to_string(response.status()));
      continue;
    }
    if (!rename) {
      last_id = response.item().id();
      last_stable_id = response.item().stable_id();
    }
    Acknowledge(ack_fd, std::to_string(last_stable_id) + " " + title);
  }
}
