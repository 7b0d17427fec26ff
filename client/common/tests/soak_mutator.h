// The soak's local mutations, made by its child program and by the soak test itself: random
// creates of folders and files, copies of files, renames, moves, trashes, deletes and content
// writes of the soak's own items (titles "s-<number>"), each reported before it is asked ("intent")
// and after its answer ("ack" or "failed", soak_lines.h). No gtest here: the child program uses it
// too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/common/item_util.h"
#include "client/common/tests/soak_lines.h"
#include "testing/filesync/end_to_end_client.h"

namespace brannic::testing {

// The cloud id of the user's root folder. Like the real service's, it is not the alias "root",
// which creates still name; the soak's lines write a parent in the root as "root".
constexpr char kSoakRootId[] = "0ARootFolder";

// Uploads from this size on go resumably: the soak's writes fall on both sides of it.
constexpr int64_t kSoakResumableMinimum = 64 * 1024;

// The start-up options of every soak client, the children's and the test's own.
inline void TuneSoakClient(options::InitializeOptions* options) {
  options->set_push_task_delay_ms(1);
  options->set_resumable_upload_minimum_size_bytes(kSoakResumableMinimum);
}

inline bool SoakSucceeded(fenwel::ds::ResultStatus status) {
  return status == fenwel::ds::SUCCESS || status == fenwel::ds::OPTIMISTIC_SUCCESS;
}

// The soak's live items, and every stored item's stable id by id.
struct SoakCorpus {
  std::vector<fenwel::ds::Item> folders;
  std::vector<fenwel::ds::Item> files;
  std::map<std::string, int64_t> stable_ids;
};

inline SoakCorpus ReadSoakCorpus(EndToEndClient& client) {
  SoakCorpus corpus;
  fenwel::ds::ItemQueryRequest request;
  request.set_trashed(false);
  const fenwel::ds::ItemQueryResponse all = client.QueryAll(request);
  for (const fenwel::ds::Item& item : all.item()) {
    corpus.stable_ids[item.id()] = item.stable_id();
    if (item.title().rfind("s-", 0) != 0) continue;
    (item.mime_type() == kFolderMimeType ? corpus.folders : corpus.files).push_back(item);
  }
  return corpus;
}

inline SoakItemState SoakStateOf(const fenwel::ds::Item& item, const SoakCorpus& corpus) {
  SoakItemState state;
  state.stable_id = item.stable_id();
  state.kind = item.mime_type() == kFolderMimeType ? "folder" : "file";
  state.title = item.title();
  if (item.parent_size() > 0) {
    auto found = corpus.stable_ids.find(item.parent(0));
    if (item.parent(0) != kSoakRootId && found != corpus.stable_ids.end()) {
      state.parent = std::to_string(found->second);
    }
  }
  return state;
}

inline Status WriteSoakContent(EndToEndClient& client, int64_t stable_id,
                               const std::string& bytes) {
  Status status = INTERRUPTED;
  std::shared_ptr<ContentContext> context;
  bool answered = false;
  client.client()->Open(stable_id, [&](Status opened, std::shared_ptr<ContentContext> made) {
    status = opened;
    context = std::move(made);
    answered = true;
  });
  if (!client.RunUntil([&] { return answered; }) || status != SUCCESS) return status;
  auto step = [&](const std::function<void(Brannic::StatusCallback)>& call) {
    status = INTERRUPTED;
    answered = false;
    call([&](Status done) {
      status = done;
      answered = true;
    });
    client.RunUntil([&] { return answered; });
    return status;
  };
  Brannic* core = client.client();
  step([&](Brannic::StatusCallback done) {
    core->Write(context, 0, DataBuffer(bytes.data(), bytes.size()), std::move(done));
  });
  if (status == SUCCESS) {
    step([&](Brannic::StatusCallback done) {
      core->Truncate(context, static_cast<int64_t>(bytes.size()), std::move(done));
    });
  }
  const Status wrote = status;
  step([&](Brannic::StatusCallback done) { core->Close(context, std::move(done)); });
  return wrote == SUCCESS ? status : wrote;
}

// The mutations a soak makes: "create", "copy", "rename", "move", "trash", "delete", "write". In
// place of "create", "create-file" and "create-folder" make only that kind, each in the root.
inline const std::vector<std::string>& AllSoakMutations() {
  static const std::vector<std::string> all{"create", "copy",   "rename", "move",
                                            "trash",  "delete", "write"};
  return all;
}

// Makes `count` mutations numbered from `*number` on, of the kinds `allowed` names (a comma-
// separated list; empty is every kind), reporting each line to `report`.
inline void MakeSoakMutations(EndToEndClient& client, std::mt19937& random, int64_t* number_in,
                              int count, const std::string& allowed,
                              const std::function<void(const std::string&)>& report) {
  auto named = [&](const std::string& mutation) {
    return allowed.empty() || ("," + allowed + ",").find("," + mutation + ",") != std::string::npos;
  };
  const bool any_create = named("create");
  auto allows = [&](const std::string& mutation) {
    if (mutation == "create" && !any_create) return named("create-file") || named("create-folder");
    return named(mutation);
  };
  using fenwel::ds::Item;
  using fenwel::ds::MutateItemResponse;
  int64_t& number = *number_in;
  for (int done = 0; done < count; ++done, ++number) {
    SoakCorpus corpus = ReadSoakCorpus(client);
    const std::string title = "s-" + std::to_string(number);
    // Creates until there is something to change; folders are created and renamed, and files
    // take every mutation (a folder's trash or delete would take its files along).
    std::string mutation;
    for (int draw = 0; draw < 100 && (mutation.empty() || !allows(mutation)); ++draw) {
      const int roll = static_cast<int>(random() % 100);
      mutation = roll < 32   ? "create"
                 : roll < 50 ? "rename"
                 : roll < 64 ? "move"
                 : roll < 72 ? "trash"
                 : roll < 79 ? "delete"
                 : roll < 91 ? "write"
                             : "copy";
    }
    if (mutation == "create") {
      const bool folder =
          any_create ? random() % 7 < 2
                     : named("create-folder") && (!named("create-file") || random() % 2 == 0);
      mutation = folder ? "create-folder" : "create-file";
    }
    if (corpus.files.empty() && mutation != "create-folder") mutation = "create-file";
    const Item* folder =
        corpus.folders.empty() ? nullptr : &corpus.folders[random() % corpus.folders.size()];
    const bool in_root = mutation.rfind("create", 0) == 0 && !any_create;
    const std::string parent_id = folder != nullptr && !in_root && random() % 2 == 0
                                      ? folder->id()
                                      : std::string(kSoakRootId);
    const std::string parent =
        parent_id == kSoakRootId ? "root" : std::to_string(corpus.stable_ids[parent_id]);

    SoakItemState intent;
    const Item* target = nullptr;
    if (mutation.rfind("create", 0) == 0) {
      intent.kind = mutation == "create-folder" ? "folder" : "file";
      intent.title = title;
      intent.parent = parent;
      mutation = "create";
    } else if (mutation == "copy") {
      // A copy of a file under a name of its own, in the root or a folder.
      target = &corpus.files[random() % corpus.files.size()];
      intent.kind = "file";
      intent.title = title;
      intent.parent = parent;
      intent.source = target->stable_id();
    } else {
      // Renames reach folders too.
      const bool folder_rename = mutation == "rename" && folder != nullptr && random() % 3 == 0;
      target = folder_rename ? folder : &corpus.files[random() % corpus.files.size()];
      intent = SoakStateOf(*target, corpus);
      if (mutation == "rename") intent.title = title;
      if (mutation == "move") intent.parent = parent;
      if (mutation == "trash") intent.trashed = true;
      if (mutation == "delete") intent.deleted = true;
      if (mutation == "write") {
        // Both sides of the resumable threshold.
        intent.content =
            std::to_string(number) + ":" +
            std::to_string(random() % 2 == 0 ? 1 + random() % 20000 : 70000 + random() % 60000);
      }
    }
    report(FormatSoakLine("intent", number, mutation, intent));

    fenwel::ds::ResultStatus status = fenwel::ds::ResultStatus(30);
    if (mutation == "write") {
      status = WriteSoakContent(client, target->stable_id(), SoakContent(intent.content)) == SUCCESS
                   ? fenwel::ds::SUCCESS
                   : fenwel::ds::ResultStatus(30);
    } else {
      MutateItemResponse response = client.Mutate([&](Brannic* core, Brannic::MutateCallback cb) {
        if (mutation == "create") {
          fenwel::ds::CreateItemRequest request;
          request.set_mime_type(intent.kind == "folder" ? kFolderMimeType : "text/plain");
          request.set_title(title);
          // A create in the root names it by its alias, as applications do.
          request.add_parent(parent_id == kSoakRootId ? "root" : parent_id);
          core->Create(request, std::move(cb));
        } else if (mutation == "copy") {
          fenwel::ds::CopyItemRequest request;
          request.set_source_id(target->id());
          request.set_title(title);
          request.add_parent(parent_id == kSoakRootId ? "root" : parent_id);
          core->Copy(request, std::move(cb));
        } else if (mutation == "delete") {
          fenwel::ds::DeleteItemRequest request;
          request.set_id(target->id());
          core->Delete(request, std::move(cb));
        } else {
          fenwel::ds::UpdateItemRequest request;
          request.set_id(target->id());
          if (mutation == "rename") request.set_title(title);
          if (mutation == "trash") request.set_trashed(true);
          if (mutation == "move") {
            for (const std::string& old_parent : target->parent()) {
              if (old_parent != parent_id) request.add_remove_parent(old_parent);
            }
            request.add_add_parent(parent_id);
          }
          core->Update(request, std::move(cb));
        }
      });
      status = response.status();
      if (SoakSucceeded(status) && (mutation == "create" || mutation == "copy")) {
        if (response.item().stable_id() == 0 || response.item().id().empty()) {
          report("failed n=" + std::to_string(number) + " success without its item");
          continue;
        }
        intent.stable_id = response.item().stable_id();
      }
    }
    if (!SoakSucceeded(status)) {
      report("failed n=" + std::to_string(number) + " status=" + std::to_string(status));
      continue;
    }
    report(FormatSoakLine("ack", number, mutation, intent));
  }
}

}  // namespace brannic::testing
