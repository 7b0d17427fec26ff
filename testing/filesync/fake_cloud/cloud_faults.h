// Network faults of the fake cloud and its state read back, for the soak: a seeded schedule that
// answers a share of the API requests with 500, 503, 429 with Retry-After, 401 (token expired), a
// body cut halfway, a closed connection or a held answer (fake_cloud/faults.py), and the fake's
// files as a listing to compare with a client's store.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/filesync/fake_cloud.h"

namespace brannic::testing {

struct FaultSchedule {
  uint32_t seed = 0;
  double share = 0.25;  // of the API requests
  // Of "500", "503", "429", "401", "cut", "close", "hold"; empty is every kind.
  std::vector<std::string> kinds;
  int retry_after_s = 1;  // the Retry-After of a 429
  int hold_ms = 1500;     // how long a held answer waits, unless the faults go off first
  // A regular expression "<method> <path>" must match for a fault to strike; empty is any.
  std::string match;
  // A regular expression one of a batch's parts' "<method> <path>" must match for a fault to
  // strike the batch; empty is any.
  std::string part_match;
  int limit = 0;  // at most that many faults; 0 is no limit
};

// What the fake injected since its schedule was set: requests seen, and count by kind.
struct InjectedFaults {
  int64_t requests = 0;
  std::map<std::string, int64_t> by_kind;
  int64_t Total() const;
  std::string Describe() const;  // "requests 120, 500: 4, cut: 2, ..."
};

void StartFaults(FakeCloud& cloud, const FaultSchedule& schedule);
// Switches the faults off (held answers go at once); what was injected.
InjectedFaults StopFaults(FakeCloud& cloud);
InjectedFaults ReadInjectedFaults(FakeCloud& cloud);

// One file of the fake as a client's store should hold it.
struct CloudFile {
  std::string id;
  std::string title;
  std::set<std::string> parents;
  bool trashed = false;
  bool folder = false;
  std::string content_base64;  // empty without content

  bool operator==(const CloudFile& other) const {
    return id == other.id && title == other.title && parents == other.parents &&
           trashed == other.trashed && folder == other.folder;
  }
};

// Every file of the fake, by id.
std::map<std::string, CloudFile> ReadCloudListing(FakeCloud& cloud);

}  // namespace brannic::testing
