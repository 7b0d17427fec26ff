// hwprobe on the simulated board, as an operator would meet it: the main menu, the board auto
// test (the key item answered, the SIM checked through the fake modem), its report. Copies the
// pages it saw to the output folder and prints their paths.
#include <filesystem>
#include <linux/input.h>
#include <stdio.h>
#include <string>

#include "boardcheck/tests/SimBoard.h"

namespace {

using boardtest::Image;
using boardtest::SimBoard;

bool keep(const SimBoard& board, const std::string& folder, const std::string& name) {
  const std::string target = folder + "/" + name;
  std::error_code error;
  std::filesystem::copy_file(board.lastPagePath(), target,
                             std::filesystem::copy_options::overwrite_existing, error);
  if (error) return false;
  printf("hwprobe demo: %s\n", target.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string why = SimBoard::isolationUnavailable();
  if (!why.empty()) {
    printf("hwprobe demo skipped: %s\n", why.c_str());
    return 0;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  SimBoard::Options options;
  options.config = boardtest::configWith({3, 15});
  SimBoard board(options);
  boardtest::answerModem(board);
  board.start();
  Image page;
  if (!board.waitForPage(boardtest::menuPage(8, 0), &page, boardtest::kWait) ||
      !keep(board, folder, "main-menu.png")) {
    fprintf(stderr, "hwprobe demo: no main menu\n%s", board.log().c_str());
    return 1;
  }
  board.touchRow(1);  // "> Board Auto Test"
  if (!board.waitForLog("vazuvez Do id=3", boardtest::kWait)) return 1;
  board.pressKey(KEY_POWER);  // the key item's one key
  const bool report = board.waitForPage(
      [](const Image& p) { return boardtest::textRowColor(p, 3, boardtest::kGreen) > 0; }, &page,
      boardtest::kWait);
  if (!report || !keep(board, folder, "board-auto-test-report.png")) {
    fprintf(stderr, "hwprobe demo: no report\n%s", board.log().c_str());
    return 1;
  }
  board.waitForLog("vazuvez waite key", boardtest::kWait);
  board.touchFail();  // "Back" to the main menu
  board.waitForPage(boardtest::menuPage(8, 0), &page, boardtest::kWait);
  return 0;
}
