// The whole client against the loopback cloud with the package's disk cache, as a user's app reads
// and writes a file: a first read anywhere in it, then reads, writes, appends, cuts and the upload
// they make; and a disk too small for a write. Each read gives the file's own bytes, the cloud gets
// the file as the user made it, and nothing the cache does not hold whole is served or sent.
#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/file_stream.h"
#include "client/common/disk_content_cache.h"
#include "client/common/tests/end_to_end_store.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/end_to_end_client.h"
#include "testing/filesync/fake_clock.h"
#include "testing/filesync/recording_metrics_delegate.h"
#include "testing/filesync/small_disk.h"
#include "testing/filesync/temp_dir.h"

namespace brannic::testing {
namespace {

constexpr char kRootId[] = "0ARootFolder";
constexpr char kFileId[] = "big300";
constexpr char kTitle[] = "big.bin";
constexpr int64_t kSize = 300000;
constexpr int64_t kReadLength = 65536;

// The seeded file's bytes as the fake makes them: byte i is i % 251.
std::string CloudBytes(int64_t size) {
  std::string bytes(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i % 251);
  return bytes;
}

// One open of a file through the client, each call waited for on the client's loop.
class OpenFile {
 public:
  OpenFile(EndToEndClient* client, int64_t stable_id) : client_(client) {
    Wait([&](const std::function<void()>& answered) {
      client_->client()->Open(stable_id,
                              [&, answered](Status status, std::shared_ptr<ContentContext> made) {
                                opened_ = status;
                                context_ = std::move(made);
                                answered();
                              });
    });
  }
  Status opened() const { return opened_; }
  // A read whose answer no one waits for.
  void StartRead(int64_t offset, int64_t length) {
    client_->client()->Read(context_, offset, length, [](Status, DataBuffer) {});
  }

  // Reads from `offset` until `length` bytes came, the file ended or a read failed.
  Status Read(int64_t offset, int64_t length, std::string* bytes) {
    bytes->clear();
    while (static_cast<int64_t>(bytes->size()) < length) {
      const int64_t at = offset + static_cast<int64_t>(bytes->size());
      Status status = INTERRUPTED;
      size_t got = 0;
      Wait([&](const std::function<void()>& answered) {
        client_->client()->Read(context_, at, length - static_cast<int64_t>(bytes->size()),
                                [&, answered](Status read, DataBuffer data) {
                                  status = read;
                                  got = static_cast<size_t>(data.size());
                                  bytes->append(reinterpret_cast<const char*>(data.data()), got);
                                  answered();
                                });
      });
      if (status != SUCCESS || got == 0) return status;
    }
    return SUCCESS;
  }
  Status Write(int64_t offset, const std::string& bytes) {
    return Call([&](Brannic::StatusCallback done) {
      client_->client()->Write(context_, offset, DataBuffer(bytes.data(), bytes.size()),
                               std::move(done));
    });
  }
  Status Truncate(int64_t length) {
    return Call([&](Brannic::StatusCallback done) {
      client_->client()->Truncate(context_, length, std::move(done));
    });
  }
  Status Close() {
    return Call(
        [&](Brannic::StatusCallback done) { client_->client()->Close(context_, std::move(done)); });
  }

 private:
  void Wait(const std::function<void(const std::function<void()>&)>& call) {
    bool answered = false;
    call([&] { answered = true; });
    client_->RunUntil([&] { return answered; });
  }
  Status Call(const std::function<void(Brannic::StatusCallback)>& call) {
    Status result = INTERRUPTED;
    Wait([&](const std::function<void()>& answered) {
      call([&, answered](Status status) {
        result = status;
        answered();
      });
    });
    return result;
  }

  EndToEndClient* client_;
  Status opened_ = INTERRUPTED;
  std::shared_ptr<ContentContext> context_;
};

class HeldContentSuite : public FakeCloudSuite {
 protected:
  void SeedCloud(bool with_big_file) {
    Json::Value seed;
    Json::Value root = SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, kRootId);
    root["parents"] = Json::Value(Json::arrayValue);
    seed["files"].append(root);
    seed["about"]["rootFolderId"] = kRootId;
    if (with_big_file) {
      Json::Value big = SeedFileJson(kFileId, kTitle, "application/octet-stream", kRootId);
      big["content_size"] = static_cast<Json::Int64>(kSize);
      seed["files"].append(big);
    }
    cloud_->Seed(seed);
  }
  EndToEndPaths Paths(const std::string& device) const {
    return {dir_.File(device + ".db"), cloud_->Url(""), cloud_->ca_path()};
  }
  // A device's client on its own store and its own disk cache folder (`cache_folder` when given),
  // started once `title` is stored; null when it never started.
  std::unique_ptr<EndToEndClient> StartDevice(
      const std::string& device, const std::string& title, std::string cache_folder = "",
      CurlHttpTransport::AnswerOrder order = CurlHttpTransport::AnswerOrder::kHeadFirst,
      const std::function<void(EndToEndClient*)>& before_start = nullptr,
      int64_t push_delay_ms = 1) {
    if (cache_folder.empty()) cache_folder = dir_.File(device + ".content");
    auto client = std::make_unique<EndToEndClient>(
        Paths(device), [push_delay_ms](options::InitializeOptions* options) {
          options->set_push_task_delay_ms(push_delay_ms);
          // A held push waits for the repeating one too.
          if (push_delay_ms > 1) options->set_push_interval_ms(push_delay_ms);
          // A read the cloud keeps failing is tried again at once, not after growing pauses.
          options->mutable_backoff_options()->set_initial_delay_ms(1);
          options->mutable_backoff_options()->set_max_delay_ms(5);
        });
    client->set_answer_order(order);
    client->set_content_cache(DiskContentCache::Create(cache_folder));
    if (before_start) before_start(client.get());
    if (client->Start() != SUCCESS) return nullptr;
    const std::string database = Paths(device).database;
    if (!client->RunUntil([&] { return StoresItemTitled(database, title); })) return nullptr;
    return client;
  }
  int64_t StableIdTitled(const std::string& device, const std::string& title) {
    for (const auto& [stable_id, item] : ReadStoredState(Paths(device).database).items) {
      if (item.title() == title) return stable_id;
    }
    return 0;
  }
  bool WaitUntilPushed(EndToEndClient* client, const std::string& device) {
    const std::string database = Paths(device).database;
    return client->RunUntil([&] { return ReadStoredState(database).operations.empty(); });
  }
  std::string CloudContent(const std::string& id) {
    return cloud_->State()["content"][id].asString();
  }

  TempDir dir_;
};

// Where the device's first read of the file lands.
struct FirstRead {
  const char* name;
  int64_t offset;
};
const FirstRead kFirstReads[] = {
    {"AtTheStart", 0},
    {"InTheMiddle", 200000},
    {"AtTheEnd", kSize - 10},
    {"PastTheEnd", kSize + 100000},
};

// What the user does after it.
enum class Then { kReadAll, kRestartAndReadAll, kWriteInside, kAppend, kTruncate };
const std::pair<Then, const char*> kThens[] = {
    {Then::kReadAll, "ReadsAll"},         {Then::kRestartAndReadAll, "RestartsAndReadsAll"},
    {Then::kWriteInside, "WritesInside"}, {Then::kAppend, "Appends"},
    {Then::kTruncate, "Truncates"},
};

class FirstReadTest
    : public HeldContentSuite,
      public ::testing::WithParamInterface<std::tuple<FirstRead, std::pair<Then, const char*>>> {};

TEST_P(FirstReadTest, EveryReadGivesTheFilesOwnBytesAndTheCloudGetsWhatTheUserMade) {
  const FirstRead& first = std::get<0>(GetParam());
  const Then then = std::get<1>(GetParam()).first;
  SeedCloud(true);
  const std::string base = CloudBytes(kSize);
  std::unique_ptr<EndToEndClient> device = StartDevice("b", kTitle);
  ASSERT_NE(device, nullptr) << "the device never stored the file";
  const int64_t stable_id = StableIdTitled("b", kTitle);
  ASSERT_GT(stable_id, 0);

  std::string expected = base;
  {
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    std::string read;
    ASSERT_EQ(file.Read(first.offset, kReadLength, &read), SUCCESS);
    const std::string want = first.offset >= kSize ? "" : base.substr(first.offset, kReadLength);
    EXPECT_TRUE(read == want) << "the first read gives " << read.size() << " bytes, not its own";
    switch (then) {
      case Then::kReadAll:
      case Then::kRestartAndReadAll:
        break;
      case Then::kWriteInside:
        ASSERT_EQ(file.Write(1000, std::string(16, 'w')), SUCCESS);
        expected.replace(1000, 16, std::string(16, 'w'));
        break;
      case Then::kAppend:
        ASSERT_EQ(file.Write(kSize, std::string(16, 'a')), SUCCESS);
        expected += std::string(16, 'a');
        break;
      case Then::kTruncate:
        ASSERT_EQ(file.Truncate(250000), SUCCESS);
        expected.resize(250000);
        break;
    }
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  ASSERT_TRUE(WaitUntilPushed(device.get(), "b")) << "the queue never emptied";
  if (then == Then::kRestartAndReadAll) {
    // A client started again on the same folder holds what the one before it held, no more.
    device.reset();
    device = StartDevice("b", kTitle);
    ASSERT_NE(device, nullptr);
  }
  OpenFile again(device.get(), stable_id);
  ASSERT_EQ(again.opened(), SUCCESS);
  std::string whole;
  EXPECT_EQ(again.Read(0, static_cast<int64_t>(expected.size()) + 1, &whole), SUCCESS);
  EXPECT_TRUE(whole == expected) << "the device reads " << whole.size() << " bytes, "
                                 << (whole.size() == expected.size() ? "not the file's own"
                                                                     : "not the file's size");
  EXPECT_EQ(again.Close(), SUCCESS);
  // The cloud's file is the user's: untouched by reads, with each change, and nothing else.
  EXPECT_TRUE(CloudContent(kFileId) == Base64Encode(expected))
      << "the cloud's bytes are not the file as the user made it";
}

INSTANTIATE_TEST_SUITE_P(WholeClient, FirstReadTest,
                         ::testing::Combine(::testing::ValuesIn(kFirstReads),
                                            ::testing::ValuesIn(kThens)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).second;
                         });

// Reads at offsets and lengths a seeded generator picks, then writes, appends and cuts among more
// reads, a close, a restart and a second device reading: every read gives the file's bytes as the
// user made them so far, and both the cloud and the restarted device end with them.
TEST_F(HeldContentSuite, ReadsAndChangesAnywhereKeepTheFilesOwnBytes) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    TearDown();
    SetUp();
    SeedCloud(true);
    std::minstd_rand random(seed);
    const auto pick = [&](int64_t below) {
      return static_cast<int64_t>(random() % static_cast<uint64_t>(below));
    };
    std::string expected = CloudBytes(kSize);
    const std::string device_name = "r" + std::to_string(seed);
    std::unique_ptr<EndToEndClient> device = StartDevice(device_name, kTitle);
    ASSERT_NE(device, nullptr);
    const int64_t stable_id = StableIdTitled(device_name, kTitle);
    const auto read_somewhere = [&](OpenFile* file) {
      const int64_t offset = pick(static_cast<int64_t>(expected.size()) + 1000);
      const int64_t length = 1 + pick(120000);
      std::string read;
      ASSERT_EQ(file->Read(offset, length, &read), SUCCESS) << offset << "+" << length;
      const std::string want = offset >= static_cast<int64_t>(expected.size())
                                   ? ""
                                   : expected.substr(static_cast<size_t>(offset), length);
      ASSERT_TRUE(read == want) << "a read at " << offset << " of " << length << " gives "
                                << read.size() << " bytes, not the file's own";
    };
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      OpenFile file(device.get(), stable_id);
      ASSERT_EQ(file.opened(), SUCCESS);
      for (int i = 0; i < 3; ++i) read_somewhere(&file);
      const int64_t size = static_cast<int64_t>(expected.size());
      switch (pick(3)) {
        case 0: {
          const int64_t at = pick(size);
          const std::string bytes(static_cast<size_t>(1 + pick(5000)),
                                  static_cast<char>('a' + round));
          ASSERT_EQ(file.Write(at, bytes), SUCCESS);
          if (at + static_cast<int64_t>(bytes.size()) > size) expected.resize(at + bytes.size());
          expected.replace(static_cast<size_t>(at), bytes.size(), bytes);
          break;
        }
        case 1: {
          const std::string bytes(static_cast<size_t>(1 + pick(3000)), 'z');
          ASSERT_EQ(file.Write(size, bytes), SUCCESS);
          expected += bytes;
          break;
        }
        default: {
          const int64_t length = pick(size + 20000);
          ASSERT_EQ(file.Truncate(length), SUCCESS);
          expected.resize(static_cast<size_t>(length));
          break;
        }
      }
      for (int i = 0; i < 2; ++i) read_somewhere(&file);
      ASSERT_EQ(file.Close(), SUCCESS);
      ASSERT_TRUE(WaitUntilPushed(device.get(), device_name));
      device.reset();
      device = StartDevice(device_name, kTitle);
      ASSERT_NE(device, nullptr);
    }
    EXPECT_TRUE(CloudContent(kFileId) == Base64Encode(expected)) << "the cloud's bytes differ";
    std::string whole;
    OpenFile again(device.get(), stable_id);
    EXPECT_EQ(again.Read(0, static_cast<int64_t>(expected.size()) + 1, &whole), SUCCESS);
    EXPECT_TRUE(whole == expected) << "the restarted device reads " << whole.size() << " bytes";
    EXPECT_EQ(again.Close(), SUCCESS);
    std::unique_ptr<EndToEndClient> other = StartDevice("o" + device_name, kTitle);
    ASSERT_NE(other, nullptr);
    OpenFile elsewhere(other.get(), StableIdTitled("o" + device_name, kTitle));
    EXPECT_EQ(elsewhere.Read(0, static_cast<int64_t>(expected.size()) + 1, &whole), SUCCESS);
    EXPECT_TRUE(whole == expected) << "a second device reads " << whole.size() << " bytes";
    EXPECT_EQ(elsewhere.Close(), SUCCESS);
  }
}

// Two devices read the same file from different ends, then one changes its start: each reads the
// file's own bytes, and the other reads the change from the cloud.
TEST_F(HeldContentSuite, TwoDevicesReadingFromDifferentEndsEachReadTheFile) {
  SeedCloud(true);
  const std::string base = CloudBytes(kSize);
  std::unique_ptr<EndToEndClient> front = StartDevice("front", kTitle);
  std::unique_ptr<EndToEndClient> back = StartDevice("back", kTitle);
  ASSERT_NE(front, nullptr);
  ASSERT_NE(back, nullptr);
  const int64_t front_id = StableIdTitled("front", kTitle);
  const int64_t back_id = StableIdTitled("back", kTitle);
  std::string read;
  {
    OpenFile file(back.get(), back_id);
    ASSERT_EQ(file.Read(kSize - kReadLength, kReadLength, &read), SUCCESS);
    EXPECT_TRUE(read == base.substr(kSize - kReadLength));
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  {
    OpenFile file(front.get(), front_id);
    ASSERT_EQ(file.Read(0, kReadLength, &read), SUCCESS);
    EXPECT_TRUE(read == base.substr(0, kReadLength));
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  {
    OpenFile file(back.get(), back_id);
    ASSERT_EQ(file.Write(0, "changed at the back's start"), SUCCESS);
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  ASSERT_TRUE(WaitUntilPushed(back.get(), "back"));
  std::string expected = base;
  expected.replace(0, 27, "changed at the back's start");
  EXPECT_TRUE(CloudContent(kFileId) == Base64Encode(expected));
  ASSERT_EQ(front->Poll(), SUCCESS);
  OpenFile file(front.get(), front_id);
  ASSERT_EQ(file.Read(0, kSize, &read), SUCCESS);
  EXPECT_TRUE(read == expected) << "the front device reads " << read.size() << " bytes";
  EXPECT_EQ(file.Close(), SUCCESS);
}

// A device whose disk cache is a 1 MiB tmpfs of a mount namespace of its own, in a child process
// (its exit code is the verdict): a pushed file written over with more than the disk can take, and
// a new file whose first write the disk cannot take. The writes are told the disk is full; the
// cloud keeps the pushed file's bytes, the new file goes up empty, and a client started again on
// the same disk reads what the cloud holds.
TEST_F(HeldContentSuite, AWriteTheDiskCannotTakeIsNeverUploadedOverTheFilesLastGoodContent) {
  SeedCloud(false);
  const std::string pushed = CloudBytes(200000);
  const std::string folder = dir_.File("small-disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const int verdict = RunOnSmallDisk(folder, "1m", [&] {
    std::unique_ptr<EndToEndClient> device = StartDevice("small", "My Fenwel", folder);
    if (!device) return 3;
    const auto create = [&](const std::string& title) {
      fenwel::ds::MutateItemResponse made =
          device->Create("application/octet-stream", title, "root");
      return made.status() == fenwel::ds::SUCCESS || made.status() == fenwel::ds::OPTIMISTIC_SUCCESS
                 ? made.item().stable_id()
                 : int64_t{0};
    };
    const int64_t kept = create("kept.bin");
    if (kept == 0 || device->WriteWhole(kept, pushed) != SUCCESS) return 4;
    if (!WaitUntilPushed(device.get(), "small")) return 5;
    const std::string too_big(3000000, 'x');
    if (device->WriteWhole(kept, too_big) != kNoSpaceLeft) return 6;
    const int64_t fresh = create("fresh.bin");
    if (fresh == 0 || device->WriteWhole(fresh, too_big) != kNoSpaceLeft) return 7;
    if (!WaitUntilPushed(device.get(), "small")) return 8;
    std::string read;
    if (device->ReadWhole(kept, static_cast<int64_t>(pushed.size()), &read) != SUCCESS ||
        read != pushed) {
      return 9;
    }
    device.reset();
    device = StartDevice("small", "My Fenwel", folder);
    if (!device || !WaitUntilPushed(device.get(), "small")) return 10;
    if (device->ReadWhole(kept, static_cast<int64_t>(pushed.size()), &read) != SUCCESS ||
        read != pushed) {
      return 11;
    }
    device.reset();
    return 0;
  });
  if (verdict == kCannotMountSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(verdict, 0) << "the child's step that failed";
  Json::Value files = cloud_->State()["files"];
  std::string kept_id;
  std::string fresh_id;
  for (const std::string& id : files.getMemberNames()) {
    if (files[id]["title"].asString() == "kept.bin") kept_id = id;
    if (files[id]["title"].asString() == "fresh.bin") fresh_id = id;
  }
  ASSERT_FALSE(kept_id.empty());
  EXPECT_TRUE(CloudContent(kept_id) == Base64Encode(pushed))
      << "the pushed file's bytes are gone from the cloud";
  ASSERT_FALSE(fresh_id.empty()) << "the new file never reached the cloud";
  EXPECT_EQ(CloudContent(fresh_id), "") << "the new file went up with bytes the disk refused";
}

// A new file whose bytes take the last of the disk, or all but a page of it: a write and close
// told SUCCESS are kept, so a client started again on the same disk before any upload reads the
// file whole; a write the disk cannot take with what keeps it is refused.
TEST_F(HeldContentSuite, AFileThatTakesTheLastOfTheDiskIsKeptOverARestartOrRefused) {
  SeedCloud(false);
  const std::string folder = dir_.File("small-disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  int kept = 0;
  for (int64_t spared : {0, 4096}) {
    SCOPED_TRACE(spared);
    const std::string name = "small" + std::to_string(spared);
    const int verdict = RunOnSmallDisk(folder, "1m", [&] {
      std::unique_ptr<EndToEndClient> device = StartDevice(name, "My Fenwel", folder);
      if (!device) return 3;
      fenwel::ds::MutateItemResponse made =
          device->Create("application/octet-stream", name + ".bin", "root");
      const int64_t fresh = made.item().stable_id();
      if (fresh == 0) return 4;
      struct statvfs disk {};
      if (statvfs(folder.c_str(), &disk) != 0) return 5;
      const std::string saved =
          CloudBytes(static_cast<int64_t>(disk.f_bavail * disk.f_frsize) - spared);
      const Status written = device->WriteWhole(fresh, saved);
      if (written == kNoSpaceLeft) return 1;
      if (written != SUCCESS) return 6;
      // Stopped before its push ran: the bytes live only in the cache.
      device.reset();
      device = StartDevice(name, "My Fenwel", folder);
      if (!device) return 7;
      std::string read;
      if (device->ReadWhole(fresh, static_cast<int64_t>(saved.size()), &read) != SUCCESS) {
        return 8;
      }
      if (read != saved) return 9;
      if (!WaitUntilPushed(device.get(), name)) return 10;
      device.reset();
      return 0;
    });
    if (verdict == kCannotMountSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_TRUE(verdict == 0 || verdict == 1) << "the child's step that failed: " << verdict;
    if (verdict == 0) ++kept;
  }
  EXPECT_GT(kept, 0) << "no write near the end of the disk was taken";
}

// A cache folder as the client before held records left it: entries and no record beside them.
// A new file cut longer than its bytes (its tail is zeros the disk keeps as a hole), not yet sent,
// is read whole by the client started on that folder, and goes up whole.
TEST_F(HeldContentSuite, AnEntryWithoutARecordWhoseTailIsACutsZerosIsServedAndSentWhole) {
  SeedCloud(false);
  const std::string folder = dir_.File("old-disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  std::string expected = "written before the cut";
  expected.resize(300000);
  const int verdict = RunOnSmallDisk(folder, "8m", [&] {
    std::unique_ptr<EndToEndClient> device = StartDevice("old", "My Fenwel", folder);
    if (!device) return 3;
    fenwel::ds::MutateItemResponse made =
        device->Create("application/octet-stream", "cut.bin", "root");
    const int64_t fresh = made.item().stable_id();
    if (fresh == 0) return 4;
    {
      OpenFile file(device.get(), fresh);
      if (file.opened() != SUCCESS || file.Write(0, "written before the cut") != SUCCESS ||
          file.Truncate(static_cast<int64_t>(expected.size())) != SUCCESS ||
          file.Close() != SUCCESS) {
        return 5;
      }
    }
    // Stopped before its push ran, and its records gone, as the older client never made them.
    device.reset();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 6;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.find(".held") != std::string::npos) unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
    device = StartDevice("old", "My Fenwel", folder);
    if (!device) return 7;
    std::string read;
    if (device->ReadWhole(fresh, static_cast<int64_t>(expected.size()), &read) != SUCCESS) {
      return 8;
    }
    if (read != expected) return 9;
    if (!WaitUntilPushed(device.get(), "old")) return 10;
    device.reset();
    return 0;
  });
  if (verdict == kCannotMountSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_EQ(verdict, 0) << "the child's step that failed";
  Json::Value files = cloud_->State()["files"];
  std::string id;
  for (const std::string& file : files.getMemberNames()) {
    if (files[file]["title"].asString() == "cut.bin") id = file;
  }
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(CloudContent(id) == Base64Encode(expected)) << "the cloud's file is not the cut one";
}

// The entry file of `device`'s item `stable_id` in its disk cache folder, with its record.
std::string EntryPathOf(const std::string& database, const std::string& folder, int64_t stable_id) {
  LocalContentEntry entry;
  if (!LoadContentEntry(ReadStoredState(database).items[stable_id], &entry) || entry.id() < 1) {
    return "";
  }
  return folder + "/" + std::to_string(entry.id());
}

// A cache folder as the client before held records left it, written here the way it wrote its
// entries: no record beside them, and files whose bytes are where its downloads and writes put
// them. An entry of a cloud file holds nothing then, so every read gives the cloud's bytes and
// nothing goes up: the one of 3,000 bytes first read at 1,000, whose zeros before its bytes share
// their block, a range written in the middle of one, and of a larger file. An entry the store says
// is the only copy of its content (a change not yet sent) is held whole as it stands, is read so
// and goes up: an edit of a cloud file, and a new file written with a gap the client filled with
// its zeros.
TEST_F(HeldContentSuite, EntriesThePreviousFormatLeftAreReadFromTheCloudUnlessTheOnlyCopy) {
  struct OldEntry {
    const char* id;
    const char* title;
    int64_t size;
    int64_t from;  // the cloud's bytes the previous client wrote: [from, to)
    int64_t to;
  };
  const OldEntry kOld[] = {
      {"readAt1000", "first read at 1000.bin", 3000, 1000, 3000},
      {"middleRange", "range in the middle.bin", 3000, 1000, 2000},
      {"largeRange", "large with a range.bin", 300000, 100000, 150000},
      {"writtenWhole", "written whole.bin", 3000, 0, 3000},
  };
  Json::Value seed;
  Json::Value root = SeedFileJson(kRootId, "My Fenwel", kFolderMimeType, kRootId);
  root["parents"] = Json::Value(Json::arrayValue);
  seed["files"].append(root);
  seed["about"]["rootFolderId"] = kRootId;
  for (const OldEntry& old : kOld) {
    Json::Value file = SeedFileJson(old.id, old.title, "application/octet-stream", kRootId);
    file["content_size"] = static_cast<Json::Int64>(old.size);
    seed["files"].append(file);
  }
  Json::Value edited = SeedFileJson("edited", "edited.bin", "application/octet-stream", kRootId);
  edited["content_size"] = 3000;
  seed["files"].append(edited);
  cloud_->Seed(seed);
  const std::string database = Paths("old").database;
  const std::string folder = dir_.File("old.content");

  // The previous client read each file, edited one and made one, and stopped before it sent them.
  std::unique_ptr<EndToEndClient> device = StartDevice(
      "old", "edited.bin", "", CurlHttpTransport::AnswerOrder::kHeadFirst, nullptr, 3600 * 1000);
  ASSERT_NE(device, nullptr);
  std::map<std::string, int64_t> ids;
  for (const OldEntry& old : kOld) {
    ids[old.title] = StableIdTitled("old", old.title);
    std::string read;
    ASSERT_EQ(device->ReadWhole(ids[old.title], old.size, &read), SUCCESS) << old.title;
  }
  ids["edited.bin"] = StableIdTitled("old", "edited.bin");
  std::string edit = CloudBytes(3000);
  edit.replace(500, 16, std::string(16, 'e'));
  std::string made = "made here";
  made.resize(100000);
  made += std::string(16, 'm');
  {
    OpenFile file(device.get(), ids["edited.bin"]);
    std::string read;
    ASSERT_EQ(file.Read(0, 3000, &read), SUCCESS);
    ASSERT_EQ(file.Write(500, std::string(16, 'e')), SUCCESS);
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  fenwel::ds::MutateItemResponse created =
      device->Create("application/octet-stream", "made.bin", "root");
  ids["made.bin"] = created.item().stable_id();
  ASSERT_GT(ids["made.bin"], 0);
  {
    OpenFile file(device.get(), ids["made.bin"]);
    ASSERT_EQ(file.opened(), SUCCESS);
    ASSERT_EQ(file.Write(0, "made here"), SUCCESS);
    ASSERT_EQ(file.Write(100000, std::string(16, 'm')), SUCCESS);
    ASSERT_EQ(file.Close(), SUCCESS);
  }
  device.reset();
  for (const OldEntry& old : kOld) {
    const std::string path = EntryPathOf(database, folder, ids[old.title]);
    ASSERT_FALSE(path.empty()) << old.title;
    const std::string bytes = CloudBytes(old.size);
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, old.size), 0);
    ASSERT_EQ(pwrite(fd, bytes.data() + old.from, old.to - old.from, old.from), old.to - old.from);
    close(fd);
  }
  for (const auto& [title, stable_id] : ids) {
    const std::string path = EntryPathOf(database, folder, stable_id);
    ASSERT_FALSE(path.empty()) << title;
    unlink((path + ".held").c_str());
  }

  // The client of this format started on that folder.
  device = StartDevice("old", "edited.bin");
  ASSERT_NE(device, nullptr);
  for (const OldEntry& old : kOld) {
    SCOPED_TRACE(old.title);
    std::string read;
    EXPECT_EQ(device->ReadWhole(ids[old.title], old.size, &read), SUCCESS);
    EXPECT_TRUE(read == CloudBytes(old.size))
        << "the device reads " << read.size() << " bytes, not the cloud's";
  }
  ASSERT_TRUE(WaitUntilPushed(device.get(), "old")) << "the queue never emptied";
  std::string read;
  EXPECT_EQ(device->ReadWhole(ids["edited.bin"], 3000, &read), SUCCESS);
  EXPECT_TRUE(read == edit) << "the edit not yet sent is not read as the user made it";
  EXPECT_EQ(device->ReadWhole(ids["made.bin"], static_cast<int64_t>(made.size()), &read), SUCCESS);
  EXPECT_TRUE(read == made) << "the new file not yet sent reads " << read.size() << " bytes";
  for (const OldEntry& old : kOld) {
    EXPECT_TRUE(CloudContent(old.id) == Base64Encode(CloudBytes(old.size)))
        << "the cloud's " << old.title << " changed";
  }
  EXPECT_TRUE(CloudContent("edited") == Base64Encode(edit)) << "the edit did not reach the cloud";
  const std::string made_id = ReadStoredState(database).items[ids["made.bin"]].id();
  EXPECT_TRUE(CloudContent(made_id) == Base64Encode(made))
      << "the new file did not reach the cloud whole";
}

// A full disk at a middle write of a file, a pushed one and a new one: the writes before it were
// answered SUCCESS and each reached the cache whole, the one the disk cannot take is refused
// whole. The file is then as it was before the refused write: the close succeeds, the cloud gets
// the acknowledged bytes, and a client started again on the same disk reads them.
TEST_F(HeldContentSuite, AFullDiskAtAMiddleWriteLeavesTheFileAsItWasBeforeIt) {
  SeedCloud(false);
  const std::string folder = dir_.File("small-disk");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (bool was_pushed : {true, false}) {
    SCOPED_TRACE(was_pushed ? "a pushed file" : "a new file");
    const std::string name = was_pushed ? "pushed" : "new";
    const int verdict = RunOnSmallDisk(folder, "1m", [&] {
      std::unique_ptr<EndToEndClient> device = StartDevice(name, "My Fenwel", folder);
      if (!device) return 3;
      const int64_t id =
          device->Create("application/octet-stream", name + ".bin", "root").item().stable_id();
      if (id == 0) return 4;
      if (was_pushed && device->WriteWhole(id, CloudBytes(200000)) != SUCCESS) return 5;
      if (!WaitUntilPushed(device.get(), name)) return 6;
      std::string made;
      {
        OpenFile file(device.get(), id);
        if (file.opened() != SUCCESS) return 7;
        const std::string chunk(150000, 'm');
        Status status = SUCCESS;
        for (int64_t at = 0; at < 3000000 && status == SUCCESS; at += 150000) {
          status = file.Write(at, chunk);
          if (status == SUCCESS) made += chunk;
        }
        if (status != kNoSpaceLeft || made.size() < 300000) return 8;
        if (file.Close() != SUCCESS) return 9;
      }
      if (!WaitUntilPushed(device.get(), name)) return 10;
      device.reset();
      device = StartDevice(name, "My Fenwel", folder);
      if (!device || !WaitUntilPushed(device.get(), name)) return 11;
      {
        OpenFile file(device.get(), id);
        std::string read;
        if (file.opened() != SUCCESS || file.Read(0, 4000000, &read) != SUCCESS) return 12;
        if (read != made) return 13;
        if (file.Close() != SUCCESS) return 14;
      }
      device.reset();
      // The cloud is read from here: only the child knows what the writes made.
      Json::Value files = cloud_->State()["files"];
      for (const std::string& file : files.getMemberNames()) {
        if (files[file]["title"].asString() != name + ".bin") continue;
        if (CloudContent(file) != Base64Encode(made)) return 15;
      }
      return 0;
    });
    if (verdict == kCannotMountSmallDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(verdict, 0) << "the child's step that failed";
  }
}

// A transport that gives an answer's code after its body (the Java one's order), and one that
// gives its headers after it too, streaming the answers of a cloud that lies: bytes that came
// before their answer's code are the file's only once it says so. Each read gives the file's own
// bytes or fails; after a failure nothing of the lie is held, served or sent, and the next read,
// once the cloud answers truly, gives the file's own bytes.
class LateCodeTest : public HeldContentSuite,
                     public ::testing::WithParamInterface<CurlHttpTransport::AnswerOrder> {};

TEST_P(LateCodeTest, BytesThatCameBeforeTheirAnswersCodeAreTheFilesOnlyOnceItSaysSo) {
  const CurlHttpTransport::AnswerOrder order = GetParam();
  constexpr char kBigId[] = "big3m";
  constexpr char kBigTitle[] = "big3m.bin";
  constexpr int64_t kBigSize = int64_t{3} << 20;
  constexpr int64_t kMidFile = int64_t{3} << 19;  // past any error body held for its code
  const std::string base = CloudBytes(kBigSize);
  const std::string error_page(2 << 20, 'x');
  struct Lie {
    const char* what;
    const char* download_range;  // how the cloud answers a Range
    int status;                  // a scripted answer's code; 0: the cloud's own answer
    const char* content_range;   // of the scripted answer; null: none
    int64_t offset;              // of the first read
  };
  const Lie lies[] = {
      {"a 503 with a long error page", "honour", 503, nullptr, 0},
      {"a 500 with a long error page mid-file", "honour", 500, nullptr, kMidFile},
      {"a server that ignores Range", "ignore", 0, nullptr, kMidFile},
      {"a 206 of other bytes", "from_zero", 0, nullptr, kMidFile},
      {"a 200 after a Content-Range", "honour", 200, "bytes 1572864-3145727/3145728", kMidFile},
  };
  int run = 0;
  for (const Lie& lie : lies) {
    SCOPED_TRACE(lie.what);
    Json::Value options;
    options["download_range"] = lie.download_range;
    cloud_->Reset(options);
    SeedCloud(false);
    Json::Value seed;
    Json::Value big = SeedFileJson(kBigId, kBigTitle, "application/octet-stream", kRootId);
    big["content_size"] = static_cast<Json::Int64>(kBigSize);
    seed["files"].append(big);
    cloud_->Seed(seed);
    const std::string device_name = "lied" + std::to_string(run++);
    std::unique_ptr<EndToEndClient> device = StartDevice(device_name, kBigTitle, "", order);
    ASSERT_NE(device, nullptr) << "the device never stored the file";
    const int64_t stable_id = StableIdTitled(device_name, kBigTitle);
    ASSERT_GT(stable_id, 0);
    if (lie.status != 0) {
      Json::Value answer;
      answer[0]["status"] = lie.status;
      answer[0]["body"] = error_page;
      if (lie.content_range != nullptr) answer[0]["headers"]["Content-Range"] = lie.content_range;
      cloud_->Script(std::string("/fenwel/apiv2/files/") + kBigId, answer, "GET");
    }
    const std::string want = base.substr(static_cast<size_t>(lie.offset), kReadLength);
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    std::string read;
    if (file.Read(lie.offset, kReadLength, &read) == SUCCESS) {
      EXPECT_TRUE(read == want) << "the read gives " << read.size() << " bytes not the file's";
    }
    // Once the scripted lie is spent the cloud answers truly; a cloud that still lies fails
    // the read again, and never gives it another file's bytes.
    const bool truthful = std::string(lie.download_range) == "ignore" || lie.status != 0;
    if (file.Read(lie.offset, kReadLength, &read) == SUCCESS || truthful) {
      EXPECT_TRUE(read == want) << "the read again gives " << read.size()
                                << " bytes, not the file's own";
    }
    // A change beside the read sends only the file's own bytes, or nothing.
    if (file.Write(kBigSize, std::string(16, 'a')) == SUCCESS) {
      ASSERT_EQ(file.Close(), SUCCESS);
      ASSERT_TRUE(WaitUntilPushed(device.get(), device_name)) << "the queue never emptied";
      EXPECT_TRUE(CloudContent(kBigId) == Base64Encode(base + std::string(16, 'a')))
          << "the cloud's file is not the file with the change";
    } else {
      file.Close();
      EXPECT_TRUE(CloudContent(kBigId) == Base64Encode(base)) << "the cloud's file changed";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WholeClient, LateCodeTest,
                         ::testing::Values(CurlHttpTransport::AnswerOrder::kCodeLast,
                                           CurlHttpTransport::AnswerOrder::kHeadLast),
                         [](const auto& info) {
                           return info.param == CurlHttpTransport::AnswerOrder::kCodeLast
                                      ? std::string("CodeAfterTheBody")
                                      : std::string("CodeAndHeadersAfterTheBody");
                         });

// The byte ranges the downloads of the file `id` asked in a fake-cloud log, each as its first
// byte and the end of its Range cut to the file's `size`.
std::vector<std::pair<int64_t, int64_t>> AskedRanges(const Json::Value& log, const std::string& id,
                                                     int64_t size) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const Json::Value& entry : log) {
    if (entry["method"].asString() != "GET" ||
        entry["path"].asString() != std::string("/fenwel/apiv2/files/") + id) {
      continue;
    }
    for (const Json::Value& header : entry["headers"]) {
      if (header[0].asString() != "Range") continue;
      long long first = -1;
      long long last = -1;
      if (std::sscanf(header[1].asCString(), "bytes=%lld-%lld", &first, &last) == 2) {
        ranges.emplace_back(first, std::min<int64_t>(last + 1, size));
      }
    }
  }
  return ranges;
}

// A megabyte read from a large file, at its start, in its middle and across its end, through a
// transport that gives an answer's code before its body and through one that gives it only after
// the body, once an earlier file's download showed that order, or as the session's first read.
// Code first, the download asks to the file's end and the client stops it once the read has its
// bytes; code last, the client cannot stop it before its code comes, so it asks only what the
// read needs (the engine's clock stands still here, so nothing is read ahead), the first one once
// its first bytes showed the order, and takes in no more. Through one that gives the headers after
// the body too, reads of a few megabytes past the file's start come in Ranges short enough for
// each answer to be judged whole before its bytes are placed. Every way the read gives the file's
// own bytes.
TEST_F(HeldContentSuite, AReadOfALargeFileDownloadsWhatItNeedsWhereverTheCodeComes) {
  constexpr char kLargeId[] = "large64m";
  constexpr char kLargeTitle[] = "large64m.bin";
  constexpr int64_t kLargeSize = int64_t{64} << 20;
  constexpr char kEarlierId[] = "earlier2m";
  constexpr char kEarlierTitle[] = "earlier2m.bin";
  // More than a body held back for its code, so any order shows in its download.
  constexpr int64_t kEarlierSize = int64_t{2} << 20;
  constexpr int64_t kRead = int64_t{1} << 20;
  // What a download whose code comes last may take in past the read's bytes.
  constexpr int64_t kAllowedPast = int64_t{1} << 20;
  using Order = CurlHttpTransport::AnswerOrder;
  // What a transport that gives the headers after the body holds back for them: no longer
  // answer is asked through it once it showed that order, so each is judged whole.
  constexpr int64_t kHeldForTheHeaders = int64_t{1} << 20;
  struct Row {
    const char* what;
    Order order;
    int64_t offset;
    bool earlier_read;  // another file was read before, so its download showed the order
    int64_t read = kRead;
    const char* download_range = "honour";  // how the cloud answers a Range
  };
  const Row rows[] = {
      {"code first, at the start", Order::kHeadFirst, 0, true},
      {"code first, in the middle", Order::kHeadFirst, kLargeSize / 2, true},
      {"code first, across the end", Order::kHeadFirst, kLargeSize - kRead / 2, true},
      {"code last, at the start", Order::kCodeLast, 0, true},
      {"code last, in the middle", Order::kCodeLast, kLargeSize / 2, true},
      {"code last, across the end", Order::kCodeLast, kLargeSize - kRead / 2, true},
      {"code last, the first read, at the start", Order::kCodeLast, 0, false},
      {"code last, the first read, in the middle", Order::kCodeLast, kLargeSize / 2, false},
      {"headers last, in the middle", Order::kHeadLast, kLargeSize / 2, true},
      {"headers last, three megabytes in the middle", Order::kHeadLast, kLargeSize / 3, true,
       3 * kRead},
      {"headers last, across the end", Order::kHeadLast, kLargeSize - 3 * kRead / 2, true,
       2 * kRead},
      {"headers last, the first read, at the start", Order::kHeadLast, 0, false, 2 * kRead},
      {"headers last, the first read, in the middle", Order::kHeadLast, kLargeSize / 2, false},
      {"headers last, the first read, in the last quarter", Order::kHeadLast, kLargeSize / 4 * 3,
       false, 2 * kRead},
      {"headers last, a server that ignores Range", Order::kHeadLast, kLargeSize / 2, true,
       2 * kRead, "ignore"},
  };
  const std::string large = CloudBytes(kLargeSize);
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Json::Value options;
    options["download_range"] = row.download_range;
    cloud_->Reset(options);
    SeedCloud(false);
    Json::Value seed;
    for (const auto& [id, title, size] : {std::make_tuple(kEarlierId, kEarlierTitle, kEarlierSize),
                                          std::make_tuple(kLargeId, kLargeTitle, kLargeSize)}) {
      Json::Value file = SeedFileJson(id, title, "application/octet-stream", kRootId);
      file["content_size"] = static_cast<Json::Int64>(size);
      seed["files"].append(file);
    }
    cloud_->Seed(seed);
    FakeClock clock;
    auto metrics = std::make_shared<RecordingMetricsDelegate>();
    const std::string device_name = "reader" + std::to_string(run++);
    std::unique_ptr<EndToEndClient> device =
        StartDevice(device_name, kLargeTitle, "", row.order, [&](EndToEndClient* client) {
          client->set_engine_clock(&clock);
          client->set_metrics_delegate(metrics);
        });
    ASSERT_NE(device, nullptr) << "the device never stored the files";
    const int64_t earlier_id = StableIdTitled(device_name, kEarlierTitle);
    const int64_t large_id = StableIdTitled(device_name, kLargeTitle);
    ASSERT_GT(earlier_id, 0);
    ASSERT_GT(large_id, 0);
    if (row.earlier_read) {
      OpenFile earlier(device.get(), earlier_id);
      ASSERT_EQ(earlier.opened(), SUCCESS);
      std::string read;
      ASSERT_EQ(earlier.Read(0, kEarlierSize, &read), SUCCESS);
      EXPECT_TRUE(read == CloudBytes(kEarlierSize))
          << "the earlier file reads " << read.size() << " bytes, not its own";
      ASSERT_EQ(earlier.Close(), SUCCESS);
    }
    cloud_->Log(true);
    const int64_t taken_before = metrics->downloaded_bytes();

    OpenFile file(device.get(), large_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    std::string read;
    ASSERT_EQ(file.Read(row.offset, row.read, &read), SUCCESS);
    const int64_t needed = std::min(row.read, kLargeSize - row.offset);
    EXPECT_TRUE(read == large.substr(static_cast<size_t>(row.offset), static_cast<size_t>(needed)))
        << "the read gives " << read.size() << " bytes, not the file's own";
    const int64_t taken = metrics->downloaded_bytes() - taken_before;
    const std::vector<std::pair<int64_t, int64_t>> asked =
        AskedRanges(cloud_->Log(), kLargeId, kLargeSize);
    ASSERT_FALSE(asked.empty()) << "no download of the file was asked";
    EXPECT_EQ(asked.front().first, row.offset) << "the download starts elsewhere";
    if (row.order == Order::kHeadFirst) {
      // Stopped by the client, not by its Range.
      EXPECT_EQ(asked.front().second, kLargeSize) << "a code-first download asks short";
    } else if (row.order == Order::kHeadLast) {
      // Once an answer showed its headers after its body, the read's bytes past the file's start
      // come in Ranges that answers are held whole for, one after another from where it starts
      // (from the start, a body taken as a whole file's is placed right all the same); the
      // session's first download is stopped at its first bytes, before it took any in, so no
      // byte past the read's comes. A server that ignores Range sends the whole file for the
      // first of them, and all of it from the read on is taken in, the file's own bytes, rather
      // than asked for again by every later Range.
      const bool whole_file = std::string(row.download_range) == "ignore";
      std::vector<std::pair<int64_t, int64_t>> bounded = asked;
      if (!row.earlier_read) bounded.erase(bounded.begin());
      ASSERT_FALSE(bounded.empty()) << "the read was never asked again, bounded";
      if (whole_file) {
        EXPECT_EQ(bounded.size(), 1u) << "the whole file was asked again";
      }
      int64_t next = row.offset;
      for (const auto& [first, end] : bounded) {
        EXPECT_EQ(first, next) << "a download starts elsewhere";
        EXPECT_LE(end - first, first == 0 ? needed + kAllowedPast : kHeldForTheHeaders)
            << "a download asks " << end - first << " bytes from " << first;
        next = end;
      }
      if (!whole_file) {
        EXPECT_GE(next, row.offset + needed) << "the downloads stop short of the read";
      }
      EXPECT_EQ(taken, whole_file ? kLargeSize - row.offset : needed)
          << "the downloads take in " << taken << " bytes for a read of " << needed;
    } else {
      // The session's first download is asked again, bounded, once its first bytes came before
      // their code; a later one is bounded from the start.
      EXPECT_LE(asked.size(), row.earlier_read ? 1u : 2u) << "more downloads than the read needs";
      EXPECT_EQ(asked.back().first, row.offset);
      EXPECT_LE(asked.back().second - asked.back().first, needed + kAllowedPast)
          << "the download asks " << asked.back().second - asked.back().first
          << " bytes for a read of " << needed;
      EXPECT_LE(taken, needed + kAllowedPast)
          << "the downloads take in " << taken << " bytes for a read of " << needed;
    }
    EXPECT_EQ(file.Close(), SUCCESS);
  }
}

// A redirect whose long body streamed before its code: none of that body is the file, and the
// read gives the file's own bytes from where it asked.
TEST_F(HeldContentSuite, ARedirectThatStreamedALongBodyLeavesNoneOfItInTheFile) {
  constexpr char kBigId[] = "big3m";
  constexpr char kBigTitle[] = "big3m.bin";
  constexpr int64_t kBigSize = int64_t{3} << 20;
  const std::string base = CloudBytes(kBigSize);
  Json::Value options;
  options["download_range"] = "honour";
  cloud_->Reset(options);
  SeedCloud(false);
  Json::Value seed;
  Json::Value big = SeedFileJson(kBigId, kBigTitle, "application/octet-stream", kRootId);
  big["content_size"] = static_cast<Json::Int64>(kBigSize);
  seed["files"].append(big);
  cloud_->Seed(seed);
  std::unique_ptr<EndToEndClient> device =
      StartDevice("expired", kBigTitle, "", CurlHttpTransport::AnswerOrder::kCodeLast);
  ASSERT_NE(device, nullptr) << "the device never stored the file";
  const int64_t stable_id = StableIdTitled("expired", kBigTitle);
  ASSERT_GT(stable_id, 0);
  Json::Value answer;
  answer[0]["status"] = 307;
  answer[0]["body"] = std::string(2 << 20, 'x');
  answer[0]["headers"]["Location"] =
      cloud_->Url(std::string("/fenwel/apiv2/files/") + kBigId + "?alt=media&revisionId=r1");
  cloud_->Script(std::string("/fenwel/apiv2/files/") + kBigId, answer, "GET");
  OpenFile file(device.get(), stable_id);
  ASSERT_EQ(file.opened(), SUCCESS);
  std::string read;
  EXPECT_EQ(file.Read(0, kReadLength, &read), SUCCESS);
  EXPECT_TRUE(read == base.substr(0, kReadLength))
      << "the read gives " << read.size() << " bytes, not the file's own";
  EXPECT_EQ(file.Close(), SUCCESS);
}

// A client started again after an error page streamed into its cache serves none of it: with
// the cloud failing every read, the device gives the file's own bytes or fails.
TEST_F(HeldContentSuite, AnErrorPageThatStreamedIsNotServedAfterARestart) {
  constexpr char kBigId[] = "big3m";
  constexpr char kBigTitle[] = "big3m.bin";
  constexpr int64_t kBigSize = int64_t{3} << 20;
  const std::string base = CloudBytes(kBigSize);
  Json::Value options;
  options["download_range"] = "honour";
  cloud_->Reset(options);
  SeedCloud(false);
  Json::Value seed;
  Json::Value big = SeedFileJson(kBigId, kBigTitle, "application/octet-stream", kRootId);
  big["content_size"] = static_cast<Json::Int64>(kBigSize);
  seed["files"].append(big);
  cloud_->Seed(seed);
  const std::string cache = dir_.File("restarted.content");
  std::unique_ptr<EndToEndClient> device =
      StartDevice("restarted", kBigTitle, cache, CurlHttpTransport::AnswerOrder::kCodeLast);
  ASSERT_NE(device, nullptr) << "the device never stored the file";
  const int64_t stable_id = StableIdTitled("restarted", kBigTitle);
  ASSERT_GT(stable_id, 0);
  // The error page, then a cloud that fails every read after it, across the restart too.
  Json::Value answers;
  answers[0]["status"] = 503;
  answers[0]["body"] = std::string(2 << 20, 'x');
  for (int i = 1; i < 200; ++i) {
    answers[i]["status"] = 500;
    answers[i]["body"] = "down";
  }
  cloud_->Script(std::string("/fenwel/apiv2/files/") + kBigId, answers, "GET");
  std::string read;
  {
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    if (file.Read(0, kReadLength, &read) == SUCCESS) {
      EXPECT_TRUE(read == base.substr(0, kReadLength)) << "the read gives another file's bytes";
    }
    file.Close();
  }
  device.reset();
  device = StartDevice("restarted", kBigTitle, cache, CurlHttpTransport::AnswerOrder::kCodeLast);
  ASSERT_NE(device, nullptr);
  for (const int64_t offset : {int64_t{0}, kReadLength, int64_t{2} << 20}) {
    SCOPED_TRACE(offset);
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    if (file.Read(offset, kReadLength, &read) == SUCCESS) {
      EXPECT_TRUE(read == base.substr(static_cast<size_t>(offset), kReadLength))
          << "the restarted device serves " << read.size() << " bytes not the file's";
    }
    file.Close();
  }
}

// A client let go while an error page streams into its cache: started again, it serves none of it.
TEST_F(HeldContentSuite, AClientLetGoWhileAnErrorPageStreamsServesNoneOfItOnceStartedAgain) {
  constexpr char kBigId[] = "big32m";
  constexpr char kBigTitle[] = "big32m.bin";
  constexpr int64_t kBigSize = int64_t{32} << 20;
  const std::string base = CloudBytes(kBigSize);
  Json::Value options;
  options["download_range"] = "honour";
  cloud_->Reset(options);
  SeedCloud(false);
  Json::Value seed;
  Json::Value big = SeedFileJson(kBigId, kBigTitle, "application/octet-stream", kRootId);
  big["content_size"] = static_cast<Json::Int64>(kBigSize);
  seed["files"].append(big);
  cloud_->Seed(seed);
  const std::string cache = dir_.File("letgo.content");
  std::unique_ptr<EndToEndClient> device =
      StartDevice("letgo", kBigTitle, cache, CurlHttpTransport::AnswerOrder::kCodeLast);
  ASSERT_NE(device, nullptr) << "the device never stored the file";
  const int64_t stable_id = StableIdTitled("letgo", kBigTitle);
  ASSERT_GT(stable_id, 0);
  Json::Value answers;
  answers[0]["status"] = 503;
  answers[0]["body"] = std::string(kBigSize, 'x');
  for (int i = 1; i < 200; ++i) {
    answers[i]["status"] = 500;
    answers[i]["body"] = "down";
  }
  cloud_->Script(std::string("/fenwel/apiv2/files/") + kBigId, answers, "GET");
  auto stored = [&] {
    int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
      if (entry.is_regular_file()) total += static_cast<int64_t>(entry.file_size());
    }
    return total;
  };
  {
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    // A read of the whole file, whose download asks for all of it: a short read's download is
    // asked again, bounded, at the first bytes that come before their code.
    file.StartRead(0, kBigSize);
    ASSERT_TRUE(device->RunUntil([&] { return stored() > (int64_t{4} << 20); }))
        << "the error page never reached the cache";
  }
  device.reset();
  device = StartDevice("letgo", kBigTitle, cache, CurlHttpTransport::AnswerOrder::kCodeLast);
  ASSERT_NE(device, nullptr);
  for (const int64_t offset : {int64_t{0}, int64_t{2} << 20}) {
    SCOPED_TRACE(offset);
    OpenFile file(device.get(), stable_id);
    ASSERT_EQ(file.opened(), SUCCESS);
    std::string read;
    if (file.Read(offset, kReadLength, &read) == SUCCESS) {
      EXPECT_TRUE(read == base.substr(static_cast<size_t>(offset), kReadLength))
          << "the device started again serves " << read.size() << " bytes not the file's";
    }
    file.Close();
  }
}

}  // namespace
}  // namespace brannic::testing
