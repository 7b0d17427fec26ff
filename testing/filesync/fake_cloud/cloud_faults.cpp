/*
 * Drives the fake cloud's faults through its control endpoint and reads its files back as a
 * listing. A schedule goes out as one JSON body; stopping and polling parse the same answer into a
 * request total and counts by kind. The functions here keep no state between calls: the schedule
 * and the counts live in the fake, which is asked anew each time.
 */
#include "testing/filesync/fake_cloud/cloud_faults.h"

#include "client/common/item_util.h"

namespace brannic::testing {
namespace {

InjectedFaults ToInjected(const Json::Value& answer) {
  InjectedFaults injected;
  injected.requests = answer["requests"].asInt64();
  const Json::Value& kinds = answer["injected"];
  for (const std::string& kind : kinds.getMemberNames()) {
    injected.by_kind[kind] = kinds[kind].asInt64();
  }
  return injected;
}

}  // namespace

int64_t InjectedFaults::Total() const {
  int64_t total = 0;
  for (const auto& [kind, count] : by_kind) total += count;
  return total;
}

std::string InjectedFaults::Describe() const {
  // The map is ordered, so the kinds come in key order and equal counts give equal text: 500: 4
  // and cut: 2 read "faults 6, 500: 4, cut: 2".
  std::string text = "requests " + std::to_string(requests) + ", faults " + std::to_string(Total());
  for (const auto& [kind, count] : by_kind) text += ", " + kind + ": " + std::to_string(count);
  return text;
}

void StartFaults(FakeCloud& cloud, const FaultSchedule& schedule) {
  Json::Value body;
  body["seed"] = schedule.seed;
  body["share"] = schedule.share;
  // Set to an array before the loop, so that an empty list goes out as [] and not as a missing
  // key.
  body["kinds"] = Json::Value(Json::arrayValue);
  for (const std::string& kind : schedule.kinds) body["kinds"].append(kind);
  body["retry_after"] = schedule.retry_after_s;
  body["hold_ms"] = schedule.hold_ms;
  body["match"] = schedule.match;
  body["part_match"] = schedule.part_match;
  body["limit"] = schedule.limit;
  cloud.Control("POST", "/_test/faults", body);
}

InjectedFaults StopFaults(FakeCloud& cloud) {
  Json::Value body;
  body["off"] = true;
  return ToInjected(cloud.Control("POST", "/_test/faults", body));
}

InjectedFaults ReadInjectedFaults(FakeCloud& cloud) {
  return ToInjected(cloud.Control("GET", "/_test/faults", Json::Value()));
}

std::map<std::string, CloudFile> ReadCloudListing(FakeCloud& cloud) {
  std::map<std::string, CloudFile> listing;
  const Json::Value state = cloud.State();
  const Json::Value& files = state["files"];
  for (const std::string& id : files.getMemberNames()) {
    const Json::Value& file = files[id];
    CloudFile& listed = listing[id];
    listed.id = id;
    listed.title = file["title"].asString();
    for (const Json::Value& parent : file["parents"])
      listed.parents.insert(parent["id"].asString());
    listed.trashed = file["labels"].isObject() && file["labels"]["trashed"].asBool();
    listed.folder = file["mimeType"].asString() == kFolderMimeType;
    // A file without content has no member here; the null value reads as an empty string.
    listed.content_base64 = state["content"][id].asString();
  }
  return listing;
}

}  // namespace brannic::testing
