// hwprobe on the simulated board: start-up order with the modem wait, the root menu driven by
// keys and soft buttons, an automatic suite with its result files and reports, the SIM item,
// the phone information screen, and the program's exits.
#include <chrono>
#include <cstdio>
#include <linux/input.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "boardcheck/tests/SimBoard.h"

namespace {

using boardtest::answerModem;
using boardtest::configWith;
using boardtest::Image;
using boardtest::menuPage;
using boardtest::resultImage;
using boardtest::Rgb;
using boardtest::SimBoard;

using boardtest::kGreen;
using boardtest::kRed;
using boardtest::kWait;
using boardtest::kWhite;

int menuBandColor(const Image& page, int line, Rgb color) {
  return page.countColor(0, line * 70, SimBoard::kWidth, line * 70 + 70, color.r, color.g, color.b);
}

size_t positionOf(const std::string& log, const std::string& text, size_t from, int nth = 1) {
  size_t at = from;
  for (int i = 0; i < nth; i++) {
    at = log.find(text, i == 0 ? at : at + 1);
    if (at == std::string::npos) return at;
  }
  return at;
}

class SimBoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = SimBoard::isolationUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Chooses "< Reboot" from the root menu's first page and checks the request.
  void reboot(SimBoard& board) {
    Image page;
    board.touchNext();
    ASSERT_TRUE(board.waitForPage(menuPage(4, 0), &page, kWait));
    board.touchRow(2);
    EXPECT_EQ(board.waitExit(kWait), 0);
    EXPECT_NE(board.readFile("/data/hwprobe.prop").find("sys.powerctl=reboot,normal"),
              std::string::npos);
  }
};

TEST_F(SimBoardTest, StartsInOrderAndWalksTheRootMenu) {
  SimBoard::Options options;
  options.cmdline = "console=ttyS1 modem=shutdown androidboot.mode=factory";
  options.control_closes = 3;
  options.config = configWith({1, 15});
  SimBoard board(options);
  answerModem(board);
  board.start();

  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();

  // Start-up steps in their order, the modem wait after three refused connections.
  const std::string log = board.log();
  size_t at = 0;
  for (const std::string& step :
       {std::string("main: ==== factory test start ===="),
        std::string("factrory_parse_cmdline: cmdline len = 8, str=shutdown"),
        std::string("detect_modem_control: try to connect socket control_modem..."),
        std::string("detect_modem_control: read numRead=11, buf=Modem Alive"),
        std::string("main: vazuvez start ui_init!!"),
        std::string("test_tel_init: n=2 tel_autofeedback_port[0] =/dev/stty_w0"),
        std::string("test_tel_init: n=2 tel_autofeedback_port[1] =/dev/stty_w3"),
        std::string("parse_key_line: key_info[0].key:Power,key_info[0].key:116"),
        std::string("ui_show_menu: vazuvez uishow menu_change=0,page_shown=0")}) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << "\n" << log;
    at = found;
  }
  EXPECT_NE(positionOf(log, "connect socket control_modem success", 0, 4), std::string::npos);
  EXPECT_EQ(board.controlConnections(), 4);

  ASSERT_TRUE(board.modem(0).waitForCommands(7, kWait));
  EXPECT_EQ(board.modem(0).commands(),
            (std::vector<std::string>{"AT", "AT+SMMSWAP=0", "AT+CGMR", "AT+SGMR=1,0,3,0",
                                      "AT+SGMR=1,0,3,1", "AT+CGSN", "AT+SFUN=2"}));
  ASSERT_TRUE(board.modem(1).waitForCommands(2, kWait));
  EXPECT_EQ(board.modem(1).commands(), (std::vector<std::string>{"AT+CGSN", "AT+SFUN=2"}));
  EXPECT_TRUE(board.waitForLog("get imei[15]: 864215030000025", kWait));

  // Both result files exist with the day's enable flags.
  EXPECT_EQ(board.readFile("/productinfo/PCBAtest.txt"), resultImage({1, 15}, true, {}, 0));
  EXPECT_EQ(board.readFile("/productinfo/wholephonetest.txt"), resultImage({1, 15}, false, {}, 0));

  // Keys move the highlight; the soft buttons page forward and back.
  // Nothing is current at first: the first step down reaches the first line.
  board.pressKey(KEY_VOLUMEDOWN);
  board.pressKey(KEY_VOLUMEDOWN);
  ASSERT_TRUE(board.waitForPage(menuPage(8, 1), &page, kWait));
  board.touchNext();
  ASSERT_TRUE(board.waitForPage(menuPage(4, 0), &page, kWait));
  board.touchFail();
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait));

  // A root entry runs and the menu comes back with it highlighted.
  board.touchRow(7);
  ASSERT_TRUE(board.waitForPage(menuPage(2, 0), &page, kWait));
  EXPECT_TRUE(
      board.waitForLog("show_root_menu: vazuvez select menu = <> Board Test Report>", kWait));
  board.pressKey(KEY_POWER);
  ASSERT_TRUE(board.waitForPage(menuPage(8, 6), &page, kWait));

  reboot(board);
  EXPECT_NE(board.log().find("==== phone_reboot enter ===="), std::string::npos);
}

TEST_F(SimBoardTest, AutoSuiteFillsTheResultFilesAndTheReportsShowThem) {
  const std::set<int> enabled = {1, 3, 15, 24, 26};
  SimBoard::Options options;
  options.config = configWith(enabled);
  SimBoard board(options);
  answerModem(board);
  board.start();

  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(1);
  // The key item waits for the board's one key.
  ASSERT_TRUE(board.waitForLog("vazuvez Do id=3", kWait)) << board.log();
  board.pressKey(KEY_POWER);

  // The background checks close the suite: the SIM answers through the fake modem.
  ASSERT_TRUE(board.waitForPage(
      [](const Image& p) { return boardtest::textRowColor(p, 3, kGreen) > 0; }, &page, kWait))
      << board.log();
  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait));
  board.touchNext();  // "Retest Fail"
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();

  const std::string log = board.log();
  EXPECT_NE(log.find("vazuvez retest fail cases!"), std::string::npos);
  EXPECT_NE(log.find("vazuvez break, id=15"), std::string::npos);
  // No touch device and no call channel on this board: TP and Tel fail, and fail again on retest.
  EXPECT_NE(positionOf(log, "tp_thread: vazuvez open sim-touch tp fail", 0, 2), std::string::npos);
  EXPECT_NE(positionOf(log, "vazuvez tel test failed", 0, 2), std::string::npos);
  EXPECT_EQ(positionOf(log, "vazuvez Do id=3", 0, 1), log.rfind("vazuvez Do id=3"));

  // TP and Tel failed, Key, SIM and RTC passed; RTC and Tel do not count for the verdict.
  EXPECT_EQ(board.readFile("/productinfo/PCBAtest.txt"),
            resultImage(enabled, true, {{1, 2}, {3, 1}, {15, 1}, {24, 1}, {26, 2}}, 2));
  EXPECT_EQ(board.readFile("/productinfo/wholephonetest.txt"), resultImage(enabled, false, {}, 0));

  // The board report reads the table back: TP, Key, SIM Card, RTC.
  board.touchRow(7);
  ASSERT_TRUE(board.waitForPage(menuPage(4, 0), &page, kWait));
  for (int line = 2; line <= 4; line++) {
    EXPECT_GT(menuBandColor(page, line, kGreen), 0) << line;
    EXPECT_EQ(menuBandColor(page, line, kRed), 0) << line;
  }

  // Choosing a line reruns its item (the SIM test passes) and keeps the line highlighted.
  const char* kMenuShown = "vazuvez uishow menu_change";
  const size_t menus = board.logCount(kMenuShown);
  board.touchRow(3);
  ASSERT_TRUE(board.waitForLog("vazuvez keyVD solved", kWait)) << board.log();
  ASSERT_TRUE(board.waitForLog(kMenuShown, kWait, menus + 1));
  board.skipPagesBeforeLog(kMenuShown, menus + 1);
  ASSERT_TRUE(board.waitForPage(menuPage(4, 2), &page, kWait));
  EXPECT_GT(menuBandColor(page, 1, kRed), 0);
  board.pressKey(KEY_POWER);
  ASSERT_TRUE(board.waitForPage(menuPage(8, 6), &page, kWait)) << board.log();

  // The phone table was not touched by the board suite: every line is white.
  board.touchRow(8);
  ASSERT_TRUE(board.waitForPage(menuPage(4, 0), &page, kWait));
  for (int line = 1; line <= 4; line++) {
    EXPECT_EQ(menuBandColor(page, line, kRed) + menuBandColor(page, line, kGreen), 0) << line;
  }
  board.pressKey(KEY_POWER);
  ASSERT_TRUE(board.waitForPage(menuPage(8, 7), &page, kWait));

  // A proposed item writes both files, each from its own table: Tel lands in both.
  board.touchRow(5);
  ASSERT_TRUE(board.waitForPage(menuPage(1, 0), &page, kWait));
  board.touchRow(1);
  ASSERT_TRUE(board.waitForLog("show_item_menu: vazuvez result=2", kWait));
  ASSERT_TRUE(board.waitForLog("wholephonetest.txt pcba_phone = 2", kWait));
  ASSERT_TRUE(board.waitForLog("PCBAtest.txt pcba_phone = 2", kWait));
  EXPECT_EQ(board.readFile("/productinfo/wholephonetest.txt"),
            resultImage(enabled, false, {{26, 2}}, 0));
  EXPECT_EQ(board.readFile("/productinfo/PCBAtest.txt"),
            resultImage(enabled, true, {{1, 2}, {3, 1}, {15, 1}, {24, 1}, {26, 2}}, 2));
  board.pressKey(KEY_POWER);
  ASSERT_TRUE(board.waitForPage(menuPage(8, 4), &page, kWait));
  reboot(board);
}

TEST_F(SimBoardTest, PhoneInformationShowsRecordsAddressesAndStations) {
  SimBoard::Options options;
  options.config = configWith({});
  SimBoard board(options);
  answerModem(board);
  // A 0x53503135 production record: SN1 set, SN2 empty, three stations.
  std::string record(492, '\0');
  const unsigned magic = 0x53503135;
  for (int i = 0; i < 4; i++) record[i] = static_cast<char>(magic >> (8 * i));
  record.replace(4, 12, "HV1234567890");
  record[132] = 3;
  record.replace(136, 4, "BBAT");
  record.replace(151, 2, "FT");
  record.replace(166, 3, "ANT");
  record[484] = 0x4;  // station 2 not tested
  record[488] = 0x2;  // station 1 failed
  board.writeFile("/dev/block/platform/sdio_emmc/by-name/miscdata", record);
  board.writeFile("/productinfo/wifimac.txt", "40:45:da:01:02:03");
  board.writeFile("/data/misc/wifi/wifimac.txt", "40:45:da:99:99:99");
  board.writeFile("/sys/class/misc/tesk_efuse_otp/uid", "uid: AB12CD34\n");
  board.start();

  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  ASSERT_TRUE(board.waitForLog("get imei[15]: 864215030000025", kWait));
  board.touchRow(6);
  ASSERT_TRUE(board.waitForPage(menuPage(3, 0), &page, kWait));
  board.touchRow(3);
  ASSERT_TRUE(board.waitForPage(
      [](const Image& p) { return boardtest::textRowColor(p, 17, kGreen) > 0; }, &page, kWait))
      << board.log();

  using boardtest::textRowColor;
  struct Expect {
    int row;
    Rgb color;
  };
  // SN: / SN1 / SN2 / IMEI: / IMEI1 / IMEI2 / Bluetooth / address / WIFI / address / Phasecheck /
  // BBAT PASS / FT FAILED / ANT NOT TEST / UID: / id
  for (const Expect& e :
       {Expect{2, kWhite}, Expect{3, kGreen}, Expect{4, kRed}, Expect{5, kWhite}, Expect{6, kGreen},
        Expect{7, kGreen}, Expect{8, kWhite}, Expect{9, kGreen}, Expect{10, kWhite},
        Expect{11, kGreen}, Expect{12, kWhite}, Expect{13, kGreen}, Expect{14, kRed},
        Expect{15, kWhite}, Expect{16, kWhite}, Expect{17, kGreen}}) {
    EXPECT_GT(textRowColor(page, e.row, e.color), 0) << "row " << e.row;
    const int others = (e.color.g != 255 ? textRowColor(page, e.row, kGreen) : 0) +
                       (e.color.r != 255 || e.color.g == 255 ? textRowColor(page, e.row, kRed) : 0);
    EXPECT_EQ(others, 0) << "row " << e.row;
  }
  const std::string bt = board.readFile("/data/misc/bluedroid/btmac.txt");
  EXPECT_EQ(bt.size(), 17u);
  EXPECT_EQ(bt.substr(0, 9), "40:45:da:");
  EXPECT_EQ(board.readFile("/data/misc/wifi/wifimac.txt"), "40:45:da:01:02:03");
  EXPECT_TRUE(board.waitForLog("vazuvez sn2=Invalid sn2", kWait));

  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait));
  board.touchFail();  // "Back"
  ASSERT_TRUE(board.waitForPage(menuPage(3, 2), &page, kWait));
  board.pressKey(KEY_POWER);
  ASSERT_TRUE(board.waitForPage(menuPage(8, 5), &page, kWait));
  reboot(board);
}

TEST_F(SimBoardTest, UnpluggedInputDeviceIsDroppedAndTheOthersStillAnswer) {
  SimBoard::Options options;
  options.config = configWith({});
  SimBoard board(options);
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.unplugKeys();
  ASSERT_TRUE(board.waitForLog("hung up, dropped", kWait)) << board.log();
  // A device left in the poll set would wake it at once for ever: the input thread would spin.
  const long long before = board.cpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(board.cpuTicks() - before, sysconf(_SC_CLK_TCK) / 4);
  board.touchRow(7);
  EXPECT_TRUE(board.waitForLog("select menu = <> Board Test Report>", kWait)) << board.log();
}

// A removed device whose node still polls readable while its reads fail is dropped like one that
// ends: the idle main menu rests, and the other devices still answer.
TEST_F(SimBoardTest, ADeviceWhoseReadsFailIsDroppedAndTheIdleMenuRests) {
  SimBoard::Options options;
  options.config = configWith({});
  SimBoard board(options);
  board.addFailingInputDevice();
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  ASSERT_TRUE(board.waitForLog("hung up, dropped", kWait)) << board.log();
  const double share = board.cpuShareOver(2000);
  std::printf("idle main menu with a device whose reads fail: %.1f%% of a core\n", 100 * share);
  EXPECT_LT(share, 0.05);
  board.touchRow(7);
  EXPECT_TRUE(board.waitForLog("select menu = <> Board Test Report>", kWait)) << board.log();
}

TEST_F(SimBoardTest, FramebufferOfAnotherFormatIsRefusedAndLeftUntouched) {
  SimBoard::Options options;
  options.config = configWith({});
  options.framebuffer_bits = 16;
  SimBoard board(options);
  board.start();
  ASSERT_TRUE(board.waitForLog("framebuffer format not supported: 16 bits per pixel", kWait))
      << board.log();
  ASSERT_TRUE(board.waitForLog("gr_setup failed", kWait));
  ASSERT_TRUE(board.waitForLog("ui_show_menu: vazuvez uishow", kWait)) << board.log();
  EXPECT_TRUE(board.running());
  const std::string memory = board.readFile("/dev/graphics/fb0");
  EXPECT_EQ(memory.size(), static_cast<size_t>(SimBoard::kWidth) * SimBoard::kHeight * 2 * 2);
  EXPECT_EQ(memory.find_first_not_of('\0'), std::string::npos);
}

TEST_F(SimBoardTest, StationsPastTheRecordAreNotShown) {
  SimBoard::Options options;
  options.config = configWith({});
  SimBoard board(options);
  answerModem(board);
  // A 256-byte record counting 40 stations: it has room for 19 names and 16 mask bits.
  std::string record(256, '\0');
  const unsigned magic = 0x53503035;
  for (int i = 0; i < 4; i++) record[i] = static_cast<char>(magic >> (8 * i));
  record[52] = 40;
  for (int k = 0; k < 19; k++) record.replace(56 + 10 * k, 3, "S" + std::to_string(10 + k));
  board.writeFile("/dev/block/platform/sdio_emmc/by-name/miscdata", record);
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(6);
  ASSERT_TRUE(board.waitForPage(menuPage(3, 0), &page, kWait));
  board.touchRow(3);
  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait)) << board.log();
  EXPECT_EQ(board.logCount("pStationName["), 16u) << board.log();
  EXPECT_NE(board.log().find("pStationName[15]= S25"), std::string::npos);
  board.touchFail();
  ASSERT_TRUE(board.waitForPage(menuPage(3, 2), &page, kWait));
}

TEST_F(SimBoardTest, TouchDeviceNameThatFillsTheBufferFindsItsVirtualKeys) {
  SimBoard::Options options;
  options.config = configWith({}, "sensor\tTs\tsim-touch\nkey\tMenu\t139\n");
  SimBoard board(options);
  // The kernel hands back a name as long as the buffer without its NUL; the program keeps the
  // first 63 characters.
  const std::string name = "sim-touch-" + std::string(60, 'p');
  board.writeFile("/dev/input/.sim/event1.name", name);
  board.writeFile("/sys/board_properties/virtualkeys." + name.substr(0, 63),
                  "0x01:139:240:790:10:10\n");
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(7);
  ASSERT_TRUE(board.waitForLog("select menu = <> Board Test Report>", kWait)) << board.log();
  EXPECT_EQ(board.logCount("Could not open virtual keys file"), 0u) << board.log();
}

TEST_F(SimBoardTest, FactoryResetWritesAPrivateRecoveryCommand) {
  SimBoard::Options options;
  options.config = configWith({});
  SimBoard board(options);
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  EXPECT_NE(board.log().find("cmdline 'modem=' is not exist"), std::string::npos);
  board.touchNext();
  ASSERT_TRUE(board.waitForPage(menuPage(4, 0), &page, kWait));
  board.touchRow(4);
  ASSERT_EQ(board.waitExit(kWait), 0) << board.log();

  EXPECT_EQ(board.readFile("/cache/recovery/command"),
            "--wipe_data\n--locale=en_US\n--reason=wipe_data_via_recovery\n");
  struct stat st;
  ASSERT_EQ(stat(board.path("/cache/recovery/command").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(board.readFile("/data/hwprobe.prop").find("sys.powerctl=reboot,recovery"),
            std::string::npos);
  EXPECT_EQ(access(board.path("/data/ulmer/hwprobe_log/hwprobe.log").c_str(), F_OK), 0);
  EXPECT_NE(access(board.path("/data/ulmer/hwprobe_log/last_hwprobe.log").c_str(), F_OK), 0);

  // The next start keeps this run's log as the last one, and the results stay as they were.
  board.start();
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  reboot(board);
  EXPECT_EQ(access(board.path("/data/ulmer/hwprobe_log/last_hwprobe.log").c_str(), F_OK), 0);
}

}  // namespace
