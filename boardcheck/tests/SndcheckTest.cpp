// sndcheck's command line on this machine, which has no sound card, control pipe or FIFOs:
// parsing, the commands that need no hardware, and the failures a station sees.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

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

}  // namespace
