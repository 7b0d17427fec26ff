// sndcheck's command line on this machine, which has no sound card, control pipe or FIFOs:
// parsing, the commands that need no hardware, and the failures a station sees; and on the
// simulated board with a sound card: a WAV played in the background until its stop command.
#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "boardcheck/tests/SimBoard.h"

namespace {

struct ToolRun {
  std::string output;  // standard output and error together
  int status = -1;
};

ToolRun sndcheck(const std::string& words) {
  ToolRun run;
  const std::string command = std::string(BOARDTEST_SNDCHECK) + " " + words + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return run;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), out)) > 0) run.output.append(buffer, got);
  const int status = pclose(out);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(SndcheckTest, CommandLines) {
  struct Case {
    std::string words;
    int status;
    std::vector<std::string> shown;
    std::string last;
  };
  const std::vector<Case> cases = {
      {"audio", 1, {"Usage: "}, ""},
      // A missing mode word matches no row.
      {"audio speaker", 1, {"module = audio  funcmd=speaker......", "ParseError"}, ""},
      {"audio speaker loud", 1, {"indexarray = -1......", "ParseError"}, ""},
      // Needs no hardware.
      {"audio headset state", 0, {"indexarray = 16......", "come to thread"}, "ok"},
      // No control pipe: the command is given up, and still answers ok.
      {"audio mainmic2headset on", 0, {"module = audio  what=mainmic2headset  how=on"}, "ok"},
      {"audio earphone off",
       1,
       {"Fct_Test:Pipe /data/local/media/headset not exist......"},
       "Factory_Test execute error."},
      {"audio mainmic2lhph off",
       1,
       {"Fct_Test:Pipe /data/local/media/mainmic not exist"},
       "Factory_Test execute error."},
      // Loops need the codec's card, which this machine lacks.
      {"audio earphone on",
       1,
       {"Failed to open mixer of card viruzuruv"},
       "Factory_Test execute error."},
  };
  for (const Case& c : cases) {
    const ToolRun run = sndcheck(c.words);
    EXPECT_EQ(run.status, c.status) << c.words << "\n" << run.output;
    for (const std::string& text : c.shown) {
      EXPECT_NE(run.output.find(text), std::string::npos) << c.words << ": " << text << "\n"
                                                          << run.output;
    }
    if (!c.last.empty()) {
      EXPECT_TRUE(endsWith(run.output, c.last)) << c.words << "\n" << run.output;
    }
  }
}

TEST(SndcheckTest, MissingWavFileIsReported) {
  // The station's files live on the phone; this machine has none of them.
  if (access("/data/Speaker.wav", F_OK) == 0) GTEST_SKIP() << "/data/Speaker.wav exists here";
  const ToolRun run = sndcheck("audio speaker /data/Speaker.wav");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("Fct_Test   Playing file /data/Speaker.wav not exist......"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(endsWith(run.output, "Factory_Test execute error."));
}

bool isDevNull(pid_t pid, int fd) {
  struct stat st;
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  return stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

TEST(SndcheckBoardTest, WavPlaysInTheBackgroundUntilItsStopCommand) {
  using boardtest::SimBoard;
  const std::string why = SimBoard::isolationUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  SimBoard board(SimBoard::Options{});
  board.writeFile("/dev/snd/.sim/cards", "viruzuruv 8000 48000 1 2 16 32\n");
  board.writeFile("/data/Speaker.wav", boardtest::silentWav(20));
  std::filesystem::create_directories(board.path("/data/local/media"));

  board.startProgram(BOARDTEST_SNDCHECK, {"audio", "speaker", "/data/Speaker.wav"});
  ASSERT_EQ(board.waitExit(boardtest::kWait), 0) << board.log();
  // The command's parent and its child end with "parent exit." and "ok"; what was printed
  // before the forks (the loudspeaker's controls switched on) appears once.
  ASSERT_TRUE(board.waitForLog("ok", boardtest::kWait)) << board.log();
  EXPECT_EQ(board.logCount("module = audio  what=speaker  how=/data/Speaker.wav"), 1u);
  EXPECT_EQ(board.logCount("Fct_Test   Set 'Speaker2 Function'.1 to 1"), 1u) << board.log();
  EXPECT_EQ(board.logCount("parent exit."), 1u) << board.log();

  // The sound process: its standard streams lead nowhere, not to whatever it opened next.
  std::vector<pid_t> sound;
  for (int i = 0;
       i < 200 &&
       (sound = boardtest::processesOf(BOARDTEST_SNDCHECK, "/data/Speaker.wav")).size() != 1;
       i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(sound.size(), 1u);
  for (int fd = 0; fd <= 2; fd++) EXPECT_TRUE(isDevNull(sound[0], fd)) << "descriptor " << fd;

  board.startProgram(BOARDTEST_SNDCHECK, {"audio", "speaker", "stopplay"});
  EXPECT_EQ(board.waitExit(boardtest::kWait), 0) << board.log();
  EXPECT_TRUE(board.waitForLog("Fct_Test   end playing&capturing.......", boardtest::kWait));
  bool ended = false;
  for (int i = 0; i < 500 && !ended; i++) {
    ended = kill(sound[0], 0) != 0 ||
            boardtest::processesOf(BOARDTEST_SNDCHECK, "/data/Speaker.wav").empty();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the sound process did not stop";
  if (!ended) kill(sound[0], SIGKILL);
}

}  // namespace
