// The consumer project's two programs, built against the installed tree (consumer.build), run as
// their user would: the effect renderer writes a PNG of its own package, and the sync client
// lists a fake cloud that this test seeds.
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "sparrin/clients/cpp/util/base64.h"
#include "testing/files/ProgramOutput.h"
#include "testing/filesync/api_test_support.h"
#include "testing/filesync/fake_cloud.h"
#include "testing/filesync/scoped_log_capture.h"
#include "testing/filesync/temp_dir.h"
#include "testing/gl/PngFile.h"

namespace {

using brannic::testing::FakeCloud;
using brannic::testing::TempDir;
using testsupport::ProgramRun;
using testsupport::runProgram;

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

TEST(ConsumerTest, RendersItsOwnEffectPackageToAPng) {
  TempDir dir;
  const std::string png = dir.File("effect.png");
  ProgramRun run = runProgram(Quoted(std::string(CONSUMER_BIN) + "/render_effect") + " " +
                              Quoted(CONSUMER_EFFECT) + " " + Quoted(png));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, png + "\n");
  std::vector<uint8_t> pixels;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(testsupport::readPng(png, pixels, width, height));
  ASSERT_EQ(width, 64);
  ASSERT_EQ(height, 64);
  // The package's card is orange (255, 128, 0) over a blue camera (40, 80, 160); it is turned
  // an eighth of a turn, so it covers the centre and leaves the corners to the camera.
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &pixels[(y * width + x) * 4];
    return std::vector<int>{p[0], p[1], p[2]};
  };
  auto near = [](std::vector<int> got, std::vector<int> want) {
    for (size_t i = 0; i < want.size(); ++i) {
      if (got[i] < want[i] - 3 || got[i] > want[i] + 3) return false;
    }
    return true;
  };
  EXPECT_TRUE(near(pixel(32, 32), {255, 128, 0}));
  EXPECT_TRUE(near(pixel(1, 1), {40, 80, 160}));
}

Json::Value File(const std::string& id, const std::string& title, const std::string& mime,
                 const std::string& parent) {
  Json::Value file;
  file["id"] = id;
  file["title"] = title;
  file["mimeType"] = mime;
  if (parent.empty()) {
    file["parents"] = Json::Value(Json::arrayValue);
  } else {
    file["parents"][0]["id"] = parent;
  }
  return file;
}

TEST(ConsumerTest, ListsTheFilesOfTheFakeCloud) {
  std::string error;
  std::unique_ptr<FakeCloud> cloud = FakeCloud::Start(&error);
  ASSERT_NE(cloud, nullptr) << error;
  cloud->Reset();
  // The service names the root folder by an id of its own; "root" is only the alias for it.
  Json::Value seed;
  seed["about"]["rootFolderId"] = "0ARootFolder";
  seed["files"].append(File("0ARootFolder", "My Fenwel", "application/vnd.morrin-apps.folder", ""));
  seed["files"].append(
      File("folder1", "Projects", "application/vnd.morrin-apps.folder", "0ARootFolder"));
  seed["files"].append(File("file1", "notes.txt", "text/plain", "folder1"));
  seed["files"].append(File("file2", "plan.pdf", "application/pdf", "0ARootFolder"));
  cloud->Seed(seed);

  TempDir dir;
  ProgramRun run =
      runProgram(Quoted(std::string(CONSUMER_BIN) + "/list_cloud") + " " + Quoted(cloud->Url("")) +
                 " " + Quoted(cloud->ca_path()) + " " + FakeCloud::kToken + " " +
                 Quoted(dir.File("client.db")) + " 2>" + Quoted(dir.File("log.txt")));
  ASSERT_EQ(run.status, 0) << run.out;
  std::ifstream file(dir.File("log.txt"));
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A normal run trips no soft assertion.
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  EXPECT_EQ(run.out,
            "file1 notes.txt\n"
            "file2 plan.pdf\n"
            "folder1 Projects\n"
            "items: 3\n");
}

// A transport written from the transport contract alone moves content both ways: a ranged
// download, a resumable upload whose body comes through the asynchronous reader, and the new
// content read back.
TEST(ConsumerTest, MovesAFilesContentDownAndUp) {
  std::string error;
  std::unique_ptr<FakeCloud> cloud = FakeCloud::Start(&error);
  ASSERT_NE(cloud, nullptr) << error;
  cloud->Reset();
  Json::Value seed;
  Json::Value file = File("file1", "notes.txt", "text/plain", "");
  file["content_base64"] = brannic::testing::Base64Encode("0123456789abcdef");
  seed["files"].append(file);
  cloud->Seed(seed);

  TempDir dir;
  ProgramRun run =
      runProgram(Quoted(std::string(CONSUMER_BIN) + "/move_content") + " " +
                 Quoted(cloud->Url("")) + " " + Quoted(cloud->ca_path()) + " " + FakeCloud::kToken +
                 " file1 " + Quoted("new content, uploaded") + " 2>" + Quoted(dir.File("log.txt")));
  std::ifstream log_file(dir.File("log.txt"));
  const std::string log((std::istreambuf_iterator<char>(log_file)),
                        std::istreambuf_iterator<char>());
  EXPECT_EQ(run.status, 0) << run.out << log;
  EXPECT_EQ(run.out,
            "range: 23456789\n"
            "uploaded: ok\n"
            "content: new content, uploaded\n"
            "batch upload: ok\n"
            "content: new content, uploaded again\n")
      << log;
  std::string stored;
  ASSERT_TRUE(
      sparrin::client::Base64Decode(cloud->State()["content"]["file1"].asString(), &stored));
  EXPECT_EQ(stored, "new content, uploaded again");
}

// The package's disk cache as the client's content cache: a file's bytes come down from the
// cloud and are read through the client, as a host that gives the client that cache reads them.
TEST(ConsumerTest, ReadsAFilesContentThroughThePackagesContentCache) {
  std::string error;
  std::unique_ptr<FakeCloud> cloud = FakeCloud::Start(&error);
  ASSERT_NE(cloud, nullptr) << error;
  cloud->Reset();
  Json::Value seed;
  seed["about"]["rootFolderId"] = "0ARootFolder";
  seed["files"].append(File("0ARootFolder", "My Fenwel", "application/vnd.morrin-apps.folder", ""));
  Json::Value& notes =
      seed["files"].append(File("file1", "notes.txt", "text/plain", "0ARootFolder"));
  notes["content_base64"] = "dGhlIG5vdGVzIG9mIHRvZGF5";  // "the notes of today"
  notes["editable"] = true;
  cloud->Seed(seed);

  TempDir dir;
  ProgramRun run =
      runProgram(Quoted(std::string(CONSUMER_BIN) + "/list_cloud") + " " + Quoted(cloud->Url("")) +
                 " " + Quoted(cloud->ca_path()) + " " + FakeCloud::kToken + " " +
                 Quoted(dir.File("client.db")) + " file1 2>" + Quoted(dir.File("log.txt")));
  std::ifstream file(dir.File("log.txt"));
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(run.status, 0) << run.out << log;
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  EXPECT_EQ(run.out,
            "file1 notes.txt\n"
            "items: 1\n"
            "content file1: the notes of today\n");
}

// The whole client writes a file's content through the package's disk cache and a second client
// reads it back from the cloud, over every set-up a host may choose: a transport that runs
// requests on a worker of its own or a blocking one (the contract's default DoExecuteAsync, which
// waits for the upload body on the thread that starts the request), each with the client's cloud
// thread and without, the caches' disk work on their shared disk thread or on the client's own,
// and the upload body's length taken from the request's header or asked of the body and waited
// for. A client that waits on the thread it needs never answers: the deadline ends it, and the
// test says so.
struct Transfer {
  std::string name;
  std::string options;
};

void PrintTo(const Transfer& transfer, std::ostream* out) { *out << transfer.name; }

// Every combination of the set-ups above, named by its choices.
std::vector<Transfer> EveryTransfer() {
  struct Choice {
    const char* name;
    const char* option;
  };
  const Choice transports[] = {{"Asynchronous", ""}, {"Blocking", "--blocking-transport"}};
  const Choice cloud_threads[] = {{"WithCloudThread", ""},
                                  {"OnTheClientsThread", "--no-cloud-thread"}};
  const Choice disk_threads[] = {{"SharedDiskThread", ""}, {"ClientsDiskThread", "--disk-thread"}};
  const Choice lengths[] = {{"LengthFromHeader", ""}, {"LengthFromReader", "--length-from-reader"}};
  std::vector<Transfer> transfers;
  for (const Choice& transport : transports) {
    for (const Choice& cloud : cloud_threads) {
      for (const Choice& disk : disk_threads) {
        for (const Choice& length : lengths) {
          Transfer transfer;
          for (const Choice* choice : {&transport, &cloud, &disk, &length}) {
            transfer.name += choice->name;
            if (*choice->option == '\0') continue;
            if (!transfer.options.empty()) transfer.options += " ";
            transfer.options += choice->option;
          }
          transfers.push_back(transfer);
        }
      }
    }
  }
  return transfers;
}

class ConsumerUploadTest : public ::testing::TestWithParam<Transfer> {};

TEST_P(ConsumerUploadTest, WritesAFilesContentThroughTheClientAndReadsItBack) {
  constexpr int kDeadlineSeconds = 90;
  std::string error;
  std::unique_ptr<FakeCloud> cloud = FakeCloud::Start(&error);
  ASSERT_NE(cloud, nullptr) << error;
  cloud->Reset();
  Json::Value seed;
  seed["about"]["rootFolderId"] = "0ARootFolder";
  seed["files"].append(File("0ARootFolder", "My Fenwel", "application/vnd.morrin-apps.folder", ""));
  Json::Value& notes =
      seed["files"].append(File("file1", "notes.txt", "text/plain", "0ARootFolder"));
  notes["content_base64"] = brannic::testing::Base64Encode("the notes of today");
  notes["editable"] = true;
  cloud->Seed(seed);
  TempDir dir;
  ProgramRun run =
      runProgram("timeout -k 5 " + std::to_string(kDeadlineSeconds) + " " +
                 Quoted(std::string(CONSUMER_BIN) + "/list_cloud") + " " + GetParam().options +
                 " " + Quoted(cloud->Url("")) + " " + Quoted(cloud->ca_path()) + " " +
                 FakeCloud::kToken + " " + Quoted(dir.File("client.db")) + " file1 " +
                 Quoted("the notes of tomorrow") + " 2>" + Quoted(dir.File("log.txt")));
  std::ifstream file(dir.File("log.txt"));
  const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_NE(run.status, 124) << "the client hung: no answer in " << kDeadlineSeconds << " s\n"
                             << run.out << log;
  ASSERT_EQ(run.status, 0) << run.out << log;
  EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
  // Whatever thread the transport answers on, no client code runs there.
  const std::vector<std::string> breaches =
      brannic::testing::ThreadCheckBreachesInFile(dir.File("log.txt"));
  EXPECT_TRUE(breaches.empty()) << breaches.size() << " thread checks failed:\n" << log;
  EXPECT_EQ(run.out,
            "file1 notes.txt\n"
            "items: 1\n"
            "content file1: the notes of today\n"
            "uploaded file1\n"
            "content file1: the notes of tomorrow\n");
  std::string stored;
  ASSERT_TRUE(
      sparrin::client::Base64Decode(cloud->State()["content"]["file1"].asString(), &stored));
  EXPECT_EQ(stored, "the notes of tomorrow");
}

INSTANTIATE_TEST_SUITE_P(Transports, ConsumerUploadTest, ::testing::ValuesIn(EveryTransfer()),
                         [](const ::testing::TestParamInfo<Transfer>& info) {
                           return info.param.name;
                         });

}  // namespace
