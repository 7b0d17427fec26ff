// hwprobe's and sndcheck's threads on the simulated board, run by the ThreadSanitizer build with
// the programs built under it: the modem set-up thread against the SIM item that reads what it
// found, and sndcheck's stop watcher against the player it stops. Each program writes a report to
// /data/tsan.<pid> on the board.
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <signal.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "boardcheck/tests/SimBoard.h"

namespace {

using boardtest::Image;
using boardtest::kWait;
using boardtest::menuPage;
using boardtest::SimBoard;

SimBoard::Options reporting(SimBoard::Options options) {
  const char* inherited = getenv("TSAN_OPTIONS");
  options.environment.push_back(std::string("TSAN_OPTIONS=") +
                                (inherited != nullptr ? inherited : "") + ":log_path=/data/tsan");
  return options;
}

// The reports the programs wrote, one after another.
std::string reports(const SimBoard& board) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(board.path("/data"))) {
    if (entry.path().filename().string().rfind("tsan.", 0) != 0) continue;
    std::ifstream in(entry.path());
    all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return all;
}

class BoardThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = SimBoard::isolationUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(BoardThreadsTest, ModemSetUpAgainstTheSimItem) {
  SimBoard::Options options;
  options.config = boardtest::configWith({15});
  SimBoard board(reporting(options));
  boardtest::answerModem(board);
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(4);
  ASSERT_TRUE(board.waitForPage(menuPage(1), &page, kWait)) << board.log();
  // The item reads the port count and the ready flag while the set-up may still be writing them.
  board.touchRow(1);
  ASSERT_TRUE(board.waitForLog("at_cmd: AT+EUICC?", kWait)) << board.log();
  // A race is reported when it happens, not at exit.
  EXPECT_EQ(reports(board), "");
}

// The automatic suite's background checks read the modem's answers on the main thread, where
// the set-up thread read its own through the same line buffer.
TEST_F(BoardThreadsTest, AutomaticSuiteAgainstTheModemSetUp) {
  SimBoard::Options options;
  options.config = boardtest::configWith({3, 14, 15, 21, 22, 23});
  SimBoard board(reporting(options));
  boardtest::answerModem(board);
  // The background scans run through a Bluetooth stack and a supplicant, each on threads of
  // its own.
  board.installHardwareModule(BOARDTEST_FAKE_BLUETOOTH, "bluetooth.default.so");
  board.writeFile("/data/bt.devices", "11:22:33:44:55:66 phone\n");
  board.writeFile("/data/misc/wifi/.sim/scan_results",
                  "bssid / frequency / signal level / flags / ssid\n"
                  "00:11:22:33:44:55\t2412\t-40\t[ESS]\thome\n");
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(1);
  ASSERT_TRUE(board.waitForLog("vazuvez Do id=3", kWait)) << board.log();
  board.pressKey(KEY_POWER);
  ASSERT_TRUE(board.waitForLog("at_cmd: AT+EUICC?", kWait)) << board.log();
  // A race stops the program (halt_on_error), so the suite's end never comes then.
  const bool ended = board.waitForLog("vazuvez waite key", kWait);
  EXPECT_EQ(reports(board), "");
  EXPECT_TRUE(ended) << board.log();
  EXPECT_NE(board.log().find("Insert the new bt mac : 11:22:33:44:55:66"), std::string::npos);
  EXPECT_NE(board.log().find("mac = 00:11:22:33:44:55, name = home"), std::string::npos);
}

TEST_F(BoardThreadsTest, SndcheckStopWatcherAgainstThePlayer) {
  SimBoard board(reporting(SimBoard::Options{}));
  board.writeFile("/dev/snd/.sim/cards", "viruzuruv 8000 48000 1 2 16 32\n");
  board.writeFile("/data/Speaker.wav", boardtest::silentWav(20));
  std::filesystem::create_directories(board.path("/data/local/media"));
  board.startProgram(BOARDTEST_SNDCHECK, {"audio", "speaker", "/data/Speaker.wav"});
  ASSERT_EQ(board.waitExit(kWait), 0) << board.log();
  board.startProgram(BOARDTEST_SNDCHECK, {"audio", "speaker", "stopplay"});
  EXPECT_EQ(board.waitExit(kWait), 0) << board.log();
  ASSERT_TRUE(board.waitForLog("Fct_Test   end playing&capturing.......", kWait)) << board.log();
  // The sound process writes its report as it ends.
  std::vector<pid_t> sound;
  for (int i = 0; i < 1000; i++) {
    sound = boardtest::processesOf(BOARDTEST_SNDCHECK, "/data/Speaker.wav");
    if (sound.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t pid : sound) kill(pid, SIGKILL);
  EXPECT_TRUE(sound.empty()) << "the sound process did not stop";
  EXPECT_EQ(reports(board), "");
}

}  // namespace
