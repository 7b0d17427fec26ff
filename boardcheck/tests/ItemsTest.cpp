// hwprobe's test items on the simulated board, each chosen from the phone's single-item menu:
// verdicts from the board's sysfs nodes (storage, OTG, charger, backlight), keys, and the
// information screens fed by the modem; results checked in the phone result file.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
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

using boardtest::FakeModem;
using boardtest::Image;
using boardtest::menuPage;
using boardtest::resultImage;
using boardtest::Rgb;
using boardtest::SimBoard;
using boardtest::textRowColor;

using boardtest::kGreen;
using boardtest::kRed;
using boardtest::kWait;
const char kPhoneFile[] = "/productinfo/wholephonetest.txt";
const char kPhoneWritten[] = "wholephonetest.txt pcba_phone = 0";
const char kResult[] = "show_item_menu: vazuvez result=";
// What an item logs once its prompt is open and it reads the operator's answer.
const char kPrompt[] = "vazuvez waite key";
// What the silent sensors module logs as a reader's poll starts to wait.
const char kPollWaits[] = "sim sensors: poll waits";

class ItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = SimBoard::isolationUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }

  // Starts the board with the items enabled and opens the phone's single-item menu.
  void open(SimBoard& board, int lines) {
    boardtest::answerModem(board);
    board.start();
    Image page;
    ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
    board.touchRow(4);
    ASSERT_TRUE(board.waitForPage(menuPage(lines), &page, kWait)) << board.log();
  }

  // Runs the item on menu line `line` and waits until its result is in the phone file; gives
  // the handler's answer from the log.
  int run(
      SimBoard& board, int line, const std::function<void()>& answer = [] {}) {
    const size_t written = board.logCount(kPhoneWritten);
    const size_t results = board.logCount(kResult);
    promptsBeforeRun_ = board.logCount(kPrompt);
    board.touchRow(line);
    answer();
    if (!board.waitForLog(kPhoneWritten, kWait, written + 1)) return -1;
    const std::string log = board.log();
    size_t at = 0;
    for (size_t i = 0; i <= results; i++) at = log.find(kResult, i == 0 ? 0 : at + 1);
    return at == std::string::npos ? -1 : atoi(log.c_str() + at + sizeof(kResult) - 1);
  }

  // Waits until the item that run() started has opened its prompt: opening it drops the keys
  // queued before, so an answer sent as soon as the item's own thread shows something could be
  // lost on a loaded machine.
  void waitForPrompt(SimBoard& board) {
    ASSERT_TRUE(board.waitForLog(kPrompt, kWait, promptsBeforeRun_ + 1)) << board.log();
  }

  size_t promptsBeforeRun_ = 0;
};

SimBoard::Options withConfig(const std::set<int>& enabled, const std::string& extra = "") {
  SimBoard::Options options;
  options.config =
      extra.empty() ? boardtest::configWith(enabled) : boardtest::configWith(enabled, extra);
  return options;
}

TEST_F(ItemsTest, EmmcAndSdcardReadTheirNodesAndTheCard) {
  const std::set<int> enabled = {14, 45};
  SimBoard::Options options = withConfig(enabled);
  options.environment = {"EXTERNAL_STORAGE=/storage/sdcard0"};
  SimBoard board(options);
  board.writeFile("/sys/block/mmcblk0/size", "2097152\n");
  board.writeFile("/dev/block/mmcblk1p1", "");
  board.writeFile("/sys/block/mmcblk1/size", "4096\n");
  std::filesystem::create_directories(board.path("/storage/sdcard0"));
  open(board, 2);

  // Sdcard is line 1, EMMC line 2; neither of them is counted before the Sdcard passes.
  EXPECT_EQ(run(board, 2), 1) << board.log();
  EXPECT_NE(board.log().find("size value = 2097152.000000, read_len = 8"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{45, 1}}, 0));

  std::filesystem::remove_all(board.path("/sys/block/mmcblk0"));
  EXPECT_EQ(run(board, 2), 2);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{45, 2}}, 0));

  EXPECT_EQ(run(board, 1), 1) << board.log();
  EXPECT_NE(board.log().find("/sys/block/mmcblk1/size value = 4096, read_len = 5"),
            std::string::npos);
  std::string pattern(512, '\0');
  for (int i = 0; i < 512; i++) pattern[i] = static_cast<char>(i % 256);
  EXPECT_EQ(board.readFile("/storage/sdcard0/test.txt"), pattern);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{14, 1}, {45, 2}}, 1));

  // A card whose size cannot be read fails, and so does the verdict.
  std::filesystem::remove_all(board.path("/sys/block/mmcblk1"));
  EXPECT_EQ(run(board, 1), 2);
  EXPECT_NE(board.log().find("open /sys/block/mmcblk1/size failed"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{14, 2}, {45, 2}}, 2));
}

TEST_F(ItemsTest, SdcardWithoutAStorageFolderFailsItsReadBack) {
  const std::set<int> enabled = {14};
  SimBoard board(withConfig(enabled));
  board.writeFile("/dev/block/mmcblk1p1", "");
  board.writeFile("/sys/block/mmcblk1/size", "2048");
  open(board, 1);
  EXPECT_EQ(run(board, 1), 2);
  EXPECT_NE(board.log().find("Can't find the external storage environment"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{14, 2}}, 2));
}

TEST_F(ItemsTest, OtgWithoutSupportGivesNoVerdict) {
  const std::set<int> enabled = {25};
  SimBoard board(withConfig(enabled));
  open(board, 1);
  EXPECT_EQ(run(board, 1), 0) << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {}, 1));
}

TEST_F(ItemsTest, OtgHostWithADiskLetsTheOperatorPass) {
  const std::set<int> enabled = {25};
  SimBoard board(withConfig(enabled));
  board.writeFile("/sys/class/dual_role_usb/tesk_dual_role_usb/device/bbat_typec_ctrl", "enable");
  board.writeFile("/sys/class/dual_role_usb/tesk_dual_role_usb/data_role", "host");
  board.writeFile("/sys/block/sda/size", "8192\n");
  open(board, 1);
  EXPECT_EQ(run(board, 1,
                [&] {
                  // The second look at the disk comes after the first one showed PASS.
                  ASSERT_TRUE(board.waitForLog("/sys/block/sda/size value = 8192", kWait, 2))
                      << board.log();
                  waitForPrompt(board);
                  board.touchPass();
                }),
            1)
      << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{25, 1}}, 1));
}

// A type A port in device mode is found at once on every look: the item still pauses a second
// between looks instead of redrawing the page without a break.
TEST_F(ItemsTest, OtgDeviceModeRestsBetweenLooks) {
  SimBoard board(withConfig({25}));
  board.writeFile("/sys/bus/platform/drivers/dwc_otg/is_support_otg", "1");
  board.writeFile("/sys/devices/20200000.usb/otg_status", "low");
  board.writeFile("/sys/devices/20200000.usb/mode", "Mode = 0x0");
  open(board, 1);
  const size_t flips = board.logCount("gr_flip");
  board.touchRow(1);
  ASSERT_TRUE(board.waitForLog("gr_flip", kWait, flips + 4)) << board.log();
  const size_t before = board.logCount("gr_flip");
  const double share = board.cpuShareOver(2000);
  const size_t pages = board.logCount("gr_flip") - before;
  std::printf("OTG type A in device mode: %.1f%% of a core, %zu pages in 2 s\n", 100 * share,
              pages);
  EXPECT_LT(share, 0.05);
  EXPECT_LE(pages, 10u);  // a page a second, each drawn in a few flips
}

TEST_F(ItemsTest, ChargeCurrentDecidesTheChargeItem) {
  const std::set<int> enabled = {16};
  SimBoard board(withConfig(enabled));
  board.writeFile("/sys/class/power_supply/battery/health", "Good\n");
  board.writeFile("/sys/class/power_supply/usb/online", "1\n");
  board.writeFile("/sys/class/power_supply/battery/real_time_voltage", "3900\n");
  board.writeFile("/sys/class/power_supply/battery/charger_voltage", "5000\n");
  board.writeFile("/sys/class/power_supply/battery/real_time_current", "500\n");
  board.writeFile("/sys/class/power_supply/battery/stop_charge", "");
  open(board, 1);

  EXPECT_EQ(run(board, 1), 1) << board.log();
  EXPECT_NE(board.log().find("charge current=500"), std::string::npos);
  EXPECT_EQ(board.readFile("/sys/class/power_supply/battery/stop_charge"), std::string("1\0", 2));
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{16, 1}}, 1));

  // A full battery charging at 100 mA fails, saying why before the verdict.
  board.writeFile("/sys/class/power_supply/battery/real_time_voltage", "4200\n");
  board.writeFile("/sys/class/power_supply/battery/real_time_current", "100\n");
  const size_t flips = board.logCount("gr_flip gr_draw");
  EXPECT_EQ(run(board, 1), 2);
  board.skipPagesBeforeLog("gr_flip gr_draw", flips);
  Image page;
  // The battery voltage (two rows on this screen), "In Charging...", type, charger voltage,
  // current, then "Battery is Full!" and "Test Fail!" in red.
  EXPECT_TRUE(board.waitForPage(
      [](const Image& p) {
        return textRowColor(p, 7, kRed) == 0 && textRowColor(p, 8, kRed) > 0 &&
               textRowColor(p, 9, kRed) > 0;
      },
      &page, kWait))
      << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{16, 2}}, 2));
}

TEST_F(ItemsTest, ChargeWithoutAChargerReadsTheBoardOncePerCycle) {
  const std::set<int> enabled = {16};
  SimBoard board(withConfig(enabled));
  board.writeFile("/sys/class/power_supply/battery/health", "Good\n");
  board.writeFile("/sys/class/power_supply/usb/online", "0\n");
  board.writeFile("/sys/class/power_supply/ac/online", "0\n");
  board.writeFile("/sys/class/power_supply/battery/real_time_voltage", "3900\n");
  board.writeFile("/sys/class/power_supply/battery/real_time_current", "discharging\n");
  open(board, 1);

  const char kCycle[] = "vazuvez extic_charge=discharging";
  EXPECT_EQ(run(board, 1,
                [&] {
                  ASSERT_TRUE(board.waitForLog(kCycle, kWait, 2)) << board.log();
                  // One cycle is 100 ms: a second holds about ten of them, not a busy loop's
                  // hundred full-screen flips.
                  const size_t cycles = board.logCount(kCycle);
                  const size_t flips = board.logCount("gr_flip gr_draw");
                  std::this_thread::sleep_for(std::chrono::seconds(1));
                  EXPECT_LE(board.logCount(kCycle) - cycles, 15u);
                  EXPECT_LE(board.logCount("gr_flip gr_draw") - flips, 40u);
                  waitForPrompt(board);
                  board.touchFail();
                }),
            2);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{16, 2}}, 2));
}

TEST_F(ItemsTest, SimWithoutAModemCountCheckedNothingAndFails) {
  const std::set<int> enabled = {15};
  SimBoard::Options options = withConfig(enabled);
  options.properties = "";
  SimBoard board(options);
  open(board, 1);
  EXPECT_EQ(run(board, 1), 2) << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{15, 2}}, 2));
}

// The SIM's power-up answer that stops halfway, or comes after its wait, ends the set-up's
// exchange at its time-out: the SIM item, which waits for the set-up, then asks each SIM on a
// port that holds nothing of it.
TEST_F(ItemsTest, SimItemEndsAfterAPowerUpAnswerThatStopsOrComesLate) {
  for (const FakeModem::Mode mode : {FakeModem::Mode::kHalf, FakeModem::Mode::kLate}) {
    SCOPED_TRACE(mode == FakeModem::Mode::kHalf ? "half an answer" : "a late answer");
    const std::set<int> enabled = {15};
    SimBoard board(withConfig(enabled));
    boardtest::answerModem(board);
    board.modem(0).answer("AT+SFUN=2", {"+SFUN: 1\r\n", mode});
    open(board, 1);
    // The set-up gives up on port 0's answer and goes on to port 1's.
    ASSERT_TRUE(board.modem(1).waitForCommands(2, kWait)) << board.log();
    board.modem(0).releaseLate();
    EXPECT_EQ(run(board, 1), 1) << board.log();
    EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{15, 1}}, 1));
  }
}

// A SIM whose power-up answer comes after its 10 s wait, once the SIM item (opened during that
// wait) has sent its own question: the modem answers in order, so the old answer comes first on
// that port and is not the SIM's state. On a one-SIM board, and on a two-SIM board whose second
// SIM is the slow one.
void expectSimPassesAfterALatePowerUp(int ports, int late_port) {
  const std::set<int> enabled = {15};
  SimBoard::Options options;
  options.config = boardtest::configWith(enabled);
  options.properties = "ro.modem.w.count=" + std::to_string(ports) + "\n";
  SimBoard board(options);
  boardtest::answerModem(board);
  board.modem(late_port).answer("AT+SFUN=2", {"+SFUN: 1\r\n", FakeModem::Mode::kLate});
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(4);
  ASSERT_TRUE(board.waitForPage(menuPage(1), &page, kWait)) << board.log();
  // The set-up's commands on the slow port, its power-up the last.
  const size_t set_up = ports == 1 ? 6 : late_port == 0 ? 7 : 2;
  ASSERT_TRUE(board.modem(late_port).waitForCommands(set_up, kWait)) << board.log();
  const size_t written = board.logCount(kPhoneWritten);
  board.touchRow(1);
  ASSERT_TRUE(board.modem(late_port).waitForCommands(set_up + 1, kWait)) << board.log();
  EXPECT_EQ(board.modem(late_port).commands().back(), "AT+EUICC?");
  board.modem(late_port).releaseLate(true);
  ASSERT_TRUE(board.waitForLog(kPhoneWritten, kWait, written + 1)) << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{15, 1}}, 1)) << board.log();
}

TEST_F(ItemsTest, SimItemOnOneSimBoardTakesNoLatePowerUpAnswerForTheSimsState) {
  expectSimPassesAfterALatePowerUp(1, 0);
}

TEST_F(ItemsTest, SimItemOnTwoSimBoardTakesNoLatePowerUpAnswerOfTheSecondSim) {
  expectSimPassesAfterALatePowerUp(2, 1);
}

// A SIM question whose answer is cut short, inside the state line or after it, or never comes
// fails that run of the SIM item only: the modem answering whole again, every run after it
// passes, the first with a registration report after its answer.
TEST_F(ItemsTest, SimItemAfterOneCutOrDroppedAnswerPassesEveryRunAfterIt) {
  struct Case {
    const char* name;
    FakeModem::Reply reply;
  };
  for (const Case& c :
       {Case{"cut after the state line", {"\r\n+EUICC: 0\r\nO", FakeModem::Mode::kCut}},
        Case{"cut inside the state line", {"\r\n+EUI", FakeModem::Mode::kCut}},
        Case{"dropped", {"", FakeModem::Mode::kSilent}}}) {
    SCOPED_TRACE(c.name);
    const std::set<int> enabled = {15};
    SimBoard board(withConfig(enabled));
    open(board, 1);
    board.modem(0).answerOnce("AT+EUICC?", c.reply);
    EXPECT_EQ(run(board, 1), 2) << board.log();
    // A registration report right after the next answer, while the debt may still be paid.
    board.modem(0).answerOnce("AT+EUICC?", {"+EUICC: 0\r\n", FakeModem::Mode::kNormal, "+CREG: 1",
                                            FakeModem::Place::kAfter});
    std::vector<int> after;
    for (int i = 0; i < 4; i++) after.push_back(run(board, 1));
    EXPECT_EQ(after, (std::vector<int>{1, 1, 1, 1})) << board.log();
    EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{15, 1}}, 1));
  }
}

// The call item's SIM power-up answer cut short or never sent, and the stack's answer followed by
// the registration report the stack starts: the stack is open, the call is placed and the
// operator's answer is the verdict, long before the stack's 100 s limit.
TEST_F(ItemsTest, CallItemOpensTheStackAfterACutOrDroppedPowerUpAnswer) {
  struct Case {
    const char* name;
    FakeModem::Reply reply;
  };
  for (const Case& c : {Case{"cut", {"", FakeModem::Mode::kHalf}},
                        Case{"dropped", {"", FakeModem::Mode::kSilent}}}) {
    SCOPED_TRACE(c.name);
    const std::set<int> enabled = {26};
    SimBoard::Options options = withConfig(enabled);
    options.call_channel = true;
    SimBoard board(options);
    FakeModem& call = board.modem(4);
    call.answer("AT+CREG?", {"+CREG: 2,1\r\n"});
    call.answerOnce("AT+SFUN=2", c.reply);
    call.answerOnce("AT+SFUN=4",
                    {"", FakeModem::Mode::kNormal, "+CREG: 1", FakeModem::Place::kAfter});
    open(board, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(board, 1,
                  [&] {
                    waitForPrompt(board);
                    board.touchPass();
                  }),
              1)
        << board.log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(board.log().find("get ps state=1"), std::string::npos);
    const std::vector<std::string> sent = call.commands();
    ASSERT_GE(sent.size(), 7u) << board.log();
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
              (std::vector<std::string>{"AT+SFUN=2", "AT+SFUN=4", "AT+CREG?"}));
    EXPECT_EQ(std::vector<std::string>(sent.end() - 4, sent.end()),
              (std::vector<std::string>{"ATD112@1,#;", "AT+SSAM=1", "ATH", "AT"}));
  }
}

// A good call channel whose SIM power-up answers "ERROR" (the set-up powered the SIM already) and
// sends it again once the stack command has come, and a "RING" and a "NO CARRIER" the modem sends
// on its own inside the later answers: the stack opens, the call is placed at once and the
// operator's answer is the verdict.
TEST_F(ItemsTest, CallItemPassesAfterARepeatedErrorAndCallResultsOfItsOwn) {
  const std::set<int> enabled = {26};
  SimBoard::Options options = withConfig(enabled);
  options.call_channel = true;
  SimBoard board(options);
  FakeModem& call = board.modem(4);
  call.answer("AT+CREG?",
              {"+CREG: 2,1\r\n", FakeModem::Mode::kNormal, "RING", FakeModem::Place::kInside});
  call.answer("AT+SFUN=2", {"", FakeModem::Mode::kError});
  call.answerOnce("AT+SFUN=4", {"ERROR\r\n"});
  call.answer("AT+SSAM=1", {"", FakeModem::Mode::kNormal, "NO CARRIER", FakeModem::Place::kBefore});
  open(board, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(board, 1,
                [&] {
                  waitForPrompt(board);
                  board.touchPass();
                }),
            1)
      << board.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << board.log();
  EXPECT_EQ(call.commands(), (std::vector<std::string>{"AT+SFUN=2", "AT+SFUN=4", "AT+CREG?",
                                                       "ATD112@1,#;", "AT+SSAM=1", "ATH", "AT"}));
}

// A board whose modem answers its WCDMA calibration with nothing, a band never calibrated: the
// set-up keeps the empty text and goes on at once.
TEST_F(ItemsTest, SetUpTakesAnEmptyCalibrationAnswerAtOnce) {
  SimBoard board(withConfig({}));
  boardtest::answerModem(board);
  board.modem(0).answer("AT+SGMR=1,0,3,1", {""});
  board.start();
  ASSERT_TRUE(board.modem(0).waitForCommands(1, 30000)) << board.log();
  const auto start = std::chrono::steady_clock::now();  // the set-up's first command has come
  ASSERT_TRUE(board.waitForLog("get imei[15]: 864215030000025", kWait)) << board.log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << board.log();
  EXPECT_NE(board.log().find("get cali info1[0]: BIT\n"), std::string::npos) << board.log();
}

// A set-up answer sent again once the next command is on its way, by a modem with echo off and
// one with echo on (after the next command's echo): each text the set-up keeps is its own
// command's answer, none shifted to the next command's.
TEST_F(ItemsTest, SetUpTextsAreTheirOwnCommandsAfterARepeatedAnswer) {
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "echo on" : "echo off");
    SimBoard board(withConfig({}));
    boardtest::answerModem(board);
    board.modem(0).echo(echo);
    board.modem(0).answerOnce("AT+CGMR", {"MOCOR_W17.1\r\n", FakeModem::Mode::kRepeat});
    board.modem(0).answerOnce("AT+SGMR=1,0,3,0",
                              {"BIT0:GSM850 calibrated Pass\r\n", FakeModem::Mode::kRepeat});
    board.modem(0).answerOnce("AT+SGMR=1,0,3,1", {"CALI1\r\n", FakeModem::Mode::kRepeat});
    board.start();
    ASSERT_TRUE(board.waitForLog("get imei[15]: 864215030000025", kWait)) << board.log();
    const std::string log = board.log();
    EXPECT_NE(log.find("get modem version[11]: MOCOR_W17.1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("get cali info[27]: BIT0:GSM850 calibrated PassBIT\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("get cali info1[5]: CALI1BIT\n"), std::string::npos) << log;
    EXPECT_NE(log.find("get imei[15]: 864215030000017\n"), std::string::npos) << log;
  }
}

TEST_F(ItemsTest, SilentModuleSensorsLetTheOperatorsAnswerEndTheItem) {
  // Magnetic and pressure wait for the operator while their readers sit in the module's poll,
  // which only the item's flush of the sensor ends.
  const std::set<int> enabled = {32, 36};
  SimBoard board(withConfig(enabled));
  board.installHardwareModule(BOARDTEST_SILENT_SENSORS, "sensors.default.so");
  open(board, 2);
  for (int line = 1; line <= 2; line++) {
    EXPECT_EQ(
        run(board, line,
            [&] {
              ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait, static_cast<size_t>(line)));
              // The answer comes once the item's reader sits in the module's poll, however long
              // a loaded machine takes to get it there.
              ASSERT_TRUE(board.waitForLog(kPollWaits, kWait, static_cast<size_t>(line)));
              board.pressKey(KEY_VOLUMEDOWN);
            }),
        1)
        << board.log();
  }
  const std::string calls = board.readFile("/data/sensors.calls");
  EXPECT_NE(calls.find("flush 2"), std::string::npos) << calls;
  EXPECT_NE(calls.find("flush 6"), std::string::npos) << calls;
  EXPECT_EQ(board.logCount("left behind"), 0u);
}

TEST_F(ItemsTest, VibratorAndBacklightRecordOneAnswerUnderBothIds) {
  const std::set<int> enabled = {4};
  SimBoard board(withConfig(enabled));
  board.writeFile("/sys/class/backlight/tesk_backlight/max_brightness", "255\n");
  board.writeFile("/sys/class/backlight/tesk_backlight/brightness", "10");
  board.writeFile("/sys/class/leds/keyboard-backlight/max_brightness", "100\n");
  board.writeFile("/sys/class/leds/keyboard-backlight/brightness", "100");
  open(board, 1);
  auto answer = [&](bool pass) {
    return [this, &board, pass] {
      waitForPrompt(board);
      pass ? board.touchPass() : board.touchFail();
    };
  };
  EXPECT_EQ(run(board, 1, answer(true)), 1) << board.log();
  EXPECT_NE(board.log().find("vazuvez key_max=100, lcd_max=255"), std::string::npos);
  // The LCD ends at its maximum, the keys dark; the vibrator ran for 2.5 s.
  EXPECT_EQ(board.readFile("/sys/class/backlight/tesk_backlight/brightness"), "255");
  EXPECT_EQ(board.readFile("/sys/class/leds/keyboard-backlight/brightness"), "0");
  EXPECT_EQ(board.readFile("/sys/class/timed_output/vibrator/enable"), "2500");
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{4, 1}, {5, 1}}, 1));

  EXPECT_EQ(run(board, 1, answer(false)), 2);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{4, 2}, {5, 2}}, 2));
}

TEST_F(ItemsTest, KeyItemPassesWhenEveryConfiguredKeyIsPressed) {
  const std::set<int> enabled = {3};
  SimBoard board(withConfig(enabled, "key\tPower\t116\nkey\tVolumeDown\t114\n"));
  open(board, 1);
  EXPECT_EQ(run(board, 1,
                [&] {
                  ASSERT_TRUE(board.waitForLog("vazuvez select menu = <> Test Key>", kWait));
                  board.pressKey(KEY_POWER);
                  board.pressKey(KEY_POWER);
                  ASSERT_TRUE(board.waitForLog("vazuvez count=1", kWait, 2));
                  board.pressKey(KEY_VOLUMEDOWN);
                }),
            1)
      << board.log();
  EXPECT_NE(board.log().find("vazuvez count=2"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{3, 1}}, 1));
}

TEST_F(ItemsTest, CaliInfoColoursEntriesAndVersionShowsTheModem) {
  SimBoard board(withConfig({}));
  boardtest::answerModem(board);
  board.modem(0).answer("AT+SGMR=1,0,3,0",
                        {"BIT0:GSM850 calibrated Pass\r\nBIT1:GSM900 Not calibrated\r\n"});
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  ASSERT_TRUE(board.waitForLog("get imei[15]: 864215030000025", kWait));
  board.touchRow(6);
  ASSERT_TRUE(board.waitForPage(menuPage(3, 0), &page, kWait));
  board.touchRow(1);
  ASSERT_TRUE(board.waitForPage(
      [](const Image& p) { return textRowColor(p, 2, kGreen) > 0 && textRowColor(p, 3, kRed) > 0; },
      &page, kWait))
      << board.log();
  EXPECT_NE(board.log().find("vazuvez test=GSM850 cali Pass,gsm_num = 1"), std::string::npos);
  EXPECT_NE(board.log().find("vazuvez test=GSM900 Not cali,gsm_num = 2"), std::string::npos);

  // The WCDMA text has no entry: its page shows only the title.
  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait));
  board.touchNext();
  ASSERT_TRUE(board.waitForPage(
      [](const Image& p) {
        return textRowColor(p, 2, kGreen) == 0 && textRowColor(p, 3, kRed) == 0 &&
               p.isColor(SimBoard::kWidth / 2, SimBoard::kHeight - 10, 0, 0, 255);
      },
      &page, kWait));
  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait, 2));
  board.touchFail();  // "Back"
  ASSERT_TRUE(board.waitForPage(menuPage(3, 0), &page, kWait));

  board.touchRow(2);
  ASSERT_TRUE(board.waitForLog("modemver: MOCOR_W17.1", kWait)) << board.log();
  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait, 3));
  board.touchNext();  // does nothing
  ASSERT_TRUE(board.waitForLog("vazuvez waite key", kWait, 4));
  board.touchFail();
  ASSERT_TRUE(board.waitForPage(menuPage(3, 1), &page, kWait));
  // Nothing was recorded by either screen.
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage({}, false, {}, 0));
}

TEST_F(ItemsTest, AccelerometerPassesOnceEveryAxisLeavesTheFlatBand) {
  const std::set<int> enabled = {31};
  SimBoard board(withConfig(enabled, "sensor\tAcc\tsim-acc\n"));
  open(board, 1);
  const int acc = board.addInputDevice("sim-acc");
  // Exactly 174 and 15000 (read as 15) do not pass; -500, 1200 and 1000 do.
  for (const auto& [axis, value] : std::vector<std::pair<int, int>>{
           {ABS_X, 1200}, {ABS_Y, 174}, {ABS_Z, 15000}, {ABS_Y, -500}, {ABS_Z, 1000}}) {
    board.sendEvent(acc, EV_ABS, axis, value);
  }
  EXPECT_EQ(run(board, 1), 1) << board.log();
  const std::string log = board.log();
  const size_t x = log.find(": x_pass"), y = log.find(": y_pass"), z = log.find(": z_pass");
  ASSERT_NE(z, std::string::npos);
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{31, 1}}, 1));
}

TEST_F(ItemsTest, LightAndProximityNeedTwoLightChangesAndTwoDistances) {
  const std::set<int> enabled = {35};
  SimBoard board(withConfig(enabled, "sensor\tPxy\tsim-pxy\nsensor\tLux\tsim-lux\n"));
  open(board, 1);
  const int pxy = board.addInputDevice("sim-pxy");
  const int lux = board.addInputDevice("sim-lux");

  // 10 and 10 again are one change: the light line stays red, so the operator decides.
  board.sendEvent(lux, EV_ABS, ABS_MISC, 10);
  board.sendEvent(lux, EV_ABS, ABS_MISC, 10);
  board.sendEvent(pxy, EV_ABS, ABS_DISTANCE, 0);
  board.sendEvent(pxy, EV_ABS, ABS_DISTANCE, 1);
  EXPECT_EQ(run(board, 1,
                [&] {
                  Image page;
                  // Title, "Sc7a20", an empty row, the testing line (two rows), then the states.
                  ASSERT_TRUE(board.waitForPage(
                      [](const Image& p) {
                        return textRowColor(p, 7, kGreen) > 0 && textRowColor(p, 8, kRed) > 0;
                      },
                      &page, kWait))
                      << board.log();
                  waitForPrompt(board);
                  board.pressKey(KEY_POWER);
                }),
            2);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{35, 2}}, 2));

  board.sendEvent(lux, EV_ABS, ABS_MISC, 10);
  board.sendEvent(lux, EV_ABS, ABS_MISC, 20);
  board.sendEvent(pxy, EV_ABS, ABS_DISTANCE, 0);
  board.sendEvent(pxy, EV_ABS, ABS_DISTANCE, 1);
  EXPECT_EQ(run(board, 1), 1) << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{35, 1}}, 1));
}

TEST_F(ItemsTest, TouchAreaPassesWhenEveryBorderCellIsTouched) {
  const std::set<int> enabled = {1};
  SimBoard board(withConfig(enabled));
  open(board, 1);
  const int ts = board.addInputDevice("focaltech_ts", "53 0 960\n54 0 1600\n");
  // Raw positions are twice the screen's. Cells are 96 x 72; the first point only starts the
  // stroke, the corner cells count for both groups.
  std::vector<std::pair<int, int>> points = {{240, 400}};
  for (int i = 0; i < 11; i++) points.push_back({10, i * 72 + 36});
  for (int i = 0; i < 11; i++) points.push_back({470, i * 72 + 36});
  for (int c = 1; c <= 3; c++) points.push_back({c * 96 + 48, 36});
  for (int c = 1; c <= 3; c++) points.push_back({c * 96 + 48, 10 * 72 + 36});
  for (const auto& [x, y] : points) {
    board.sendEvent(ts, EV_ABS, ABS_MT_POSITION_X, 2 * x);
    board.sendEvent(ts, EV_ABS, ABS_MT_POSITION_Y, 2 * y);
  }
  EXPECT_EQ(run(board, 1), KEY_VOLUMEDOWN) << board.log();
  EXPECT_TRUE(board.waitForLog("area_rectangle_check: rect_cnt=32", kWait));
  EXPECT_EQ(board.logCount("area_rectangle_check: rect_cnt="), 28u);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{1, 1}}, 1));
}

// Every item that reads an input device itself, waiting for the operator after its devices hung
// up, rests: each hung-up device is dropped and the item's wait blocks instead of spinning.
TEST_F(ItemsTest, ItemsWaitingOnHungUpDevicesRest) {
  struct Device {
    const char* name;
    const char* abs;
  };
  const struct {
    const char* item;
    int id;
    const char* config;
    bool headsetNode;  // the headset state node exists, so the headset items take that path
    std::vector<Device> devices;
  } cases[] = {
      {"headset, state node", 13, "", true, {{"headset-keyboard", ""}}},
      {"headset, jack and key devices",
       13,
       "sensor\tHdk\tsim-hs-keys\nsensor\tHde\tsim-hs-jack\n",
       false,
       {{"sim-hs-keys", ""}, {"sim-hs-jack", ""}}},
      {"FM, jack device", 18, "sensor\tHde\tsim-hs-jack\n", false, {{"sim-hs-jack", ""}}},
      {"light and proximity",
       35,
       "sensor\tPxy\tsim-pxy\nsensor\tLux\tsim-lux\n",
       false,
       {{"sim-pxy", ""}, {"sim-lux", ""}}},
      {"touch area", 1, "", false, {{"focaltech_ts", "53 0 960\n54 0 1600\n"}}},
      {"pinch", 2, "", false, {{"focaltech_ts", "53 0 960\n54 0 1600\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    SimBoard board(withConfig({c.id}, c.config));
    if (c.headsetNode) board.writeFile("/sys/class/switch/h2w/state", "1\n");
    open(board, 1);
    std::vector<int> fds;
    for (const Device& device : c.devices)
      fds.push_back(board.addInputDevice(device.name, device.abs));
    const size_t opened = board.logCount("OK, dev fd");
    board.touchRow(1);
    ASSERT_TRUE(board.waitForLog("OK, dev fd", kWait, opened + fds.size())) << board.log();
    const size_t dropped = board.logCount("hung up, dropped");
    for (int fd : fds) board.unplugInputDevice(fd);
    ASSERT_TRUE(board.waitForLog("hung up, dropped", kWait, dropped + fds.size())) << board.log();
    const double share = board.cpuShareOver(2000);
    std::printf("%s, its devices hung up: %.1f%% of a core\n", c.item, 100 * share);
    EXPECT_LT(share, 0.05);
  }
}

TEST_F(ItemsTest, ModuleSensorsWithoutTheSensorsModuleGiveNoVerdict) {
  const std::set<int> enabled = {34, 36};
  SimBoard board(withConfig(enabled));
  open(board, 2);
  EXPECT_EQ(run(board, 1), 0) << board.log();
  EXPECT_EQ(run(board, 2), 0);
  // A failed load is tried again by the next item.
  EXPECT_EQ(
      board.logCount("sensor_load: vazuvez hw_get_module() failed (No such file or directory)"),
      2u);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {}, 0));
}

TEST_F(ItemsTest, CalibrationsWithoutTheSensorsModuleRecordNothing) {
  const std::set<int> enabled = {51, 54};
  SimBoard board(withConfig(enabled));
  boardtest::answerModem(board);
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(5);
  ASSERT_TRUE(board.waitForPage(menuPage(3, 0), &page, kWait)) << board.log();
  // Acceler, Proximity Manual and Proximity Auto: each fails to load the module, sends no
  // command and gives no verdict.
  for (int line = 1; line <= 3; line++) {
    board.touchRow(line);
    ASSERT_TRUE(board.waitForLog("PCBAtest.txt pcba_phone = 2", kWait, line)) << board.log();
    EXPECT_EQ(board.logCount("show_item_menu: vazuvez result=0"), static_cast<size_t>(line));
  }
  EXPECT_EQ(board.logCount("hw_get_module() failed"), 3u);
  EXPECT_EQ(board.logCount("sensor cali cmd write"), 0u);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {}, 0));
  EXPECT_EQ(board.readFile("/productinfo/PCBAtest.txt"), resultImage(enabled, true, {}, 0));
}

// A calibration's reader sits in a module's poll that never answers: the item still ends, by
// flushing the sensor, and leaves no reader behind.
TEST_F(ItemsTest, CalibrationsOnASilentModuleEndTheirReaders) {
  const std::set<int> enabled = {51, 54};
  SimBoard board(withConfig(enabled));
  board.installHardwareModule(BOARDTEST_SILENT_SENSORS, "sensors.default.so");
  boardtest::answerModem(board);
  board.start();
  Image page;
  ASSERT_TRUE(board.waitForPage(menuPage(8, 0), &page, kWait)) << board.log();
  board.touchRow(5);
  ASSERT_TRUE(board.waitForPage(menuPage(3, 0), &page, kWait)) << board.log();
  // Acceler (line 1) and Proximity Auto (line 3) read their sensors while they calibrate.
  int ended = 0;
  for (int line : {1, 3}) {
    SCOPED_TRACE(line);
    board.touchRow(line);
    ASSERT_TRUE(board.waitForLog("PCBAtest.txt pcba_phone = 2", kWait, ++ended)) << board.log();
  }
  const std::string calls = board.readFile("/data/sensors.calls");
  EXPECT_NE(calls.find("flush 1"), std::string::npos) << calls;
  EXPECT_NE(calls.find("flush 8"), std::string::npos) << calls;
  EXPECT_EQ(board.logCount("left behind"), 0u);
}

TEST_F(ItemsTest, BluetoothItemScansThroughTheStackAndListsEachDeviceOnce) {
  const std::set<int> enabled = {21};
  SimBoard board(withConfig(enabled));
  board.installHardwareModule(BOARDTEST_FAKE_BLUETOOTH, "bluetooth.default.so");
  board.writeFile("/data/bt.devices",
                  "11:22:33:44:55:66 phone\n11:22:33:44:55:66 phone\nA0:B1:C2:D3:E4:F5 watch\n");
  open(board, 1);
  const std::string oneScan =
      "init\nset_os_callouts\nenable\nset_adapter_property scan_mode\nstart_discovery\n"
      "cancel_discovery\ncancel_discovery\ndisable\ncleanup\n";
  EXPECT_EQ(run(board, 1), 1) << board.log();
  EXPECT_EQ(board.logCount("Insert the new bt mac : 11:22:33:44:55:66 name: phone"), 1u);
  EXPECT_EQ(board.logCount("Insert the new bt mac : A0:B1:C2:D3:E4:F5 name: watch"), 1u);
  EXPECT_EQ(board.readFile("/data/bt.calls"), oneScan);
  // A second scan waits for its own answers, whatever the first one's left in the semaphores.
  EXPECT_EQ(run(board, 1), 1) << board.log();
  EXPECT_EQ(board.readFile("/data/bt.calls"), oneScan + oneScan);
  EXPECT_EQ(board.logCount("wait for sem"), 0u) << board.log();
  board.writeFile("/data/bt.devices", "");
  EXPECT_EQ(run(board, 1), 2) << board.log();
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{21, 2}}, 2));
}

// A discovery whose devices and stop come only after the scan's 20 s wait: its stop, landing in
// the scan's end or later, is not the next scan's, which waits for its own devices.
TEST_F(ItemsTest, BluetoothScanTakesNoEarlierDiscoverysLateStopForItsOwn) {
  const std::set<int> enabled = {21};
  SimBoard board(withConfig(enabled));
  board.installHardwareModule(BOARDTEST_FAKE_BLUETOOTH, "bluetooth.default.so");
  board.writeFile("/data/bt.devices", "11:22:33:44:55:66 phone\n");
  board.writeFile("/data/bt.hold", "");
  open(board, 1);
  run(board, 1);
  const std::string first = board.readFile("/data/bt.calls");
  EXPECT_NE(first.find("disable before the discovery's end"), std::string::npos) << first;
  std::filesystem::remove(board.path("/data/bt.hold"));
  EXPECT_EQ(run(board, 1), 1) << board.log();
  EXPECT_EQ(board.readFile("/data/bt.calls").substr(first.size()),
            "init\nset_os_callouts\nenable\nset_adapter_property scan_mode\nstart_discovery\n"
            "cancel_discovery\ndisable\ncleanup\n");
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{21, 1}}, 1));
}

// The program's offset of its Bluetooth interface pointer, from its symbol table; empty when
// nm does not list it.
std::string interfacePointerOffset() {
  const std::string command =
      std::string(BOARDTEST_NM) + " '" + BOARDTEST_HWPROBE_PROGRAM + "' 2>/dev/null";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return "";
  std::string offset;
  char address[64], type[8], name[256];
  char line[512];
  while (fgets(line, sizeof(line), out) != nullptr) {
    if (sscanf(line, "%63s %7s %255s", address, type, name) == 3 &&
        std::string(name) == "_ZL12bt_interface") {
      offset = address;
    }
  }
  pclose(out);
  return offset;
}

// The scan's end clears the interface pointer while the stack's callbacks may run: a callback
// that checks the pointer and then reads it again for the call would call through NULL. The
// stack clears it the moment a callback first reads it.
TEST_F(ItemsTest, BluetoothCallbacksCallThroughTheInterfaceTheyChecked) {
  const std::string offset = interfacePointerOffset();
  ASSERT_FALSE(offset.empty()) << "no _ZL12bt_interface in " << BOARDTEST_HWPROBE_PROGRAM;
  struct Case {
    const char* where;
    const char* calls;  // after start_discovery
  };
  // "state": the adapter reported on again sets its scan mode through the pointer it read, and
  // the device's answer finds the pointer gone. "cancel": the device's answer cancels through
  // the pointer it read. Either way the scan then ends with no interface to disable or clean up.
  const Case cases[] = {{"state", "watch armed\nset_adapter_property scan_mode\n"},
                        {"cancel", "watch armed\ncancel_discovery\n"}};
  for (const Case& race : cases) {
    SCOPED_TRACE(race.where);
    const std::set<int> enabled = {21};
    SimBoard board(withConfig(enabled));
    board.installHardwareModule(BOARDTEST_FAKE_BLUETOOTH, "bluetooth.default.so");
    board.writeFile("/data/bt.devices", "11:22:33:44:55:66 phone\n");
    board.writeFile("/data/bt.race", std::string(race.where) + " " + offset + "\n");
    open(board, 1);
    EXPECT_EQ(run(board, 1), 1) << board.log();
    ASSERT_TRUE(board.running()) << board.log();
    const std::string calls = board.readFile("/data/bt.calls");
    if (calls.find("watch unavailable") != std::string::npos) {
      GTEST_SKIP() << "this machine offers no hardware watchpoint to the program";
    }
    EXPECT_EQ(calls,
              "init\nset_os_callouts\nenable\nset_adapter_property scan_mode\nstart_discovery\n" +
                  std::string(race.calls));
    EXPECT_EQ(board.logCount("Insert the new bt mac : 11:22:33:44:55:66 name: phone"), 1u);
  }
}

TEST_F(ItemsTest, WifiItemListsTheSupplicantsAccessPointsEveryTime) {
  const std::set<int> enabled = {22};
  SimBoard board(withConfig(enabled));
  const std::string longName(70, 'n');
  board.writeFile("/data/misc/wifi/.sim/scan_results",
                  "bssid / frequency / signal level / flags / ssid\n"
                  "00:11:22:33:44:55\t2412\t-40\t[WPA2-PSK-CCMP][ESS]\thome\n"
                  "66:77:88:99:aa:bb\t5180\t-71\t[ESS]\t" +
                      longName +
                      "\n"
                      "cc:dd:ee:ff:00:11\t2437\t-88\t[WEP][ESS]\tcafe\n");
  open(board, 1);
  for (int round = 1; round <= 2; round++) {
    SCOPED_TRACE(round);
    EXPECT_EQ(run(board, 1), 1) << board.log();
    EXPECT_EQ(board.logCount("mac = 00:11:22:33:44:55, name = home, sig = -40, freq = 2412"),
              static_cast<size_t>(round));
    EXPECT_EQ(board.logCount("mac = 66:77:88:99:aa:bb, name = " + longName.substr(0, 63) +
                             ", sig = -71, freq = 5180"),
              static_cast<size_t>(round));
    EXPECT_EQ(board.logCount("---- wifi close done ----"), static_cast<size_t>(round));
  }
  std::filesystem::remove(board.path("/data/misc/wifi/.sim/scan_results"));
  EXPECT_EQ(run(board, 1), 2) << board.log();
  EXPECT_NE(board.log().find("wifi_load_driver fail!"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{22, 2}}, 2));
}

// The first scan after the supplicant starts ends late, after the item's wait, having found
// nothing. Its end is not the next scan's: that one's results are read only once it has ended
// itself, in this run and in the next, after Wi-Fi was closed and opened again.
TEST_F(ItemsTest, WifiScanTakesNoEarlierScansLateEndForItsOwn) {
  const std::set<int> enabled = {22};
  SimBoard board(withConfig(enabled));
  board.writeFile("/data/misc/wifi/.sim/scan_results",
                  "bssid / frequency / signal level / flags / ssid\n"
                  "00:11:22:33:44:55\t2412\t-40\t[ESS]\thome\n");
  board.writeFile("/data/misc/wifi/.sim/late_scans", "1\n");
  open(board, 1);
  const std::string round =
      "SCAN\nSCAN_RESULTS before scan 1 ended\nscan 1 ended late\n"
      "SCAN\nscan 2 ended\nSCAN_RESULTS\n";
  for (int runs = 1; runs <= 2; runs++) {
    SCOPED_TRACE(runs);
    EXPECT_EQ(run(board, 1), 1) << board.log();
    EXPECT_EQ(board.logCount("mac = 00:11:22:33:44:55, name = home, sig = -40, freq = 2412"),
              static_cast<size_t>(runs));
    EXPECT_EQ(board.logCount("---- wifi retry scan ----"), static_cast<size_t>(runs));
  }
  EXPECT_EQ(board.readFile("/data/misc/wifi/.sim/calls"), round + round);
}

TEST_F(ItemsTest, CameraItemsFailWithoutTheLibraryAndLoopOnCapture) {
  const std::set<int> enabled = {6, 7, 8};
  SimBoard::Options options = withConfig(enabled);
  options.properties += "ro.board.platform=sim\n";
  SimBoard board(options);
  std::filesystem::create_directories(board.path("/sys/class/misc/tesk_flash"));
  open(board, 2);

  // Front camera (line 1) before the library is there.
  EXPECT_EQ(run(board, 1), 2);
  EXPECT_NE(board.log().find("test_fcamera_start: vazuvez /system/lib/hw/camera.sim.so"),
            std::string::npos);
  EXPECT_NE(board.log().find("test_fcamera_start: fail dlopen"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{6, 2}}, 2));

  // Back camera: capture twice, then PASS; the flash item is enabled, so it counts too.
  board.installHardwareModule(BOARDTEST_FAKE_CAMERA, "camera.sim.so");
  EXPECT_EQ(run(board, 2,
                [&] {
                  for (size_t i = 1; i <= 3; i++) {
                    ASSERT_TRUE(board.waitForLog(kPrompt, kWait, promptsBeforeRun_ + i))
                        << board.log();
                    i < 3 ? board.touchNext() : board.touchPass();
                  }
                }),
            1)
      << board.log();
  EXPECT_EQ(board.readFile("/data/camera.calls"),
            "init 0\ndeinit 0\ncapture 0\ninit 0\ndeinit 0\ncapture 0\ninit 0\ndeinit 0\n"
            "close 0\n");
  EXPECT_EQ(board.readFile("/sys/class/misc/tesk_flash/test"), "0x31\n");
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{6, 2}, {7, 1}, {8, 1}}, 2));
}

TEST_F(ItemsTest, FingersorWithoutItsLibraryGivesNoVerdict) {
  const std::set<int> enabled = {41};
  SimBoard board(withConfig(enabled));
  open(board, 1);
  EXPECT_EQ(run(board, 1,
                [&] {
                  waitForPrompt(board);
                  board.touchNext();  // "Start"
                }),
            0);
  EXPECT_NE(board.log().find("fingersor lib dlopen failed!"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {}, 0));
}

// The commands the modem received after the first `skip` ones.
std::vector<std::string> commandsAfter(SimBoard& board, size_t skip) {
  const std::vector<std::string> all = board.modem(0).commands();
  return std::vector<std::string>(all.begin() + static_cast<long>(std::min(skip, all.size())),
                                  all.end());
}

TEST_F(ItemsTest, LoopbacksDriveTheModemVoiceLoop) {
  const std::set<int> enabled = {9, 10};
  SimBoard board(withConfig(enabled));
  open(board, 2);
  // The start-up's seven commands, up to the SIM power-up, come first.
  const size_t before = 7;
  ASSERT_TRUE(board.modem(0).waitForCommands(before, kWait));
  auto answer = [&](bool pass) {
    return [this, &board, pass] {
      waitForPrompt(board);
      pass ? board.touchPass() : board.touchFail();
    };
  };
  EXPECT_EQ(run(board, 1, answer(true)), 1) << board.log();
  ASSERT_TRUE(board.modem(0).waitForCommands(before + 4, kWait));
  EXPECT_EQ(commandsAfter(board, before),
            (std::vector<std::string>{"AT+SPVLOOP=0,0,0,0,0,0", "AT+SPVLOOP=1,1,8,2,3,0",
                                      "AT+SPVLOOP=4,,,,,,2,1", "AT+SPVLOOP=0,1,8,2,3,0"}));
  EXPECT_EQ(run(board, 2, answer(false)), 2);
  ASSERT_TRUE(board.modem(0).waitForCommands(before + 8, kWait));
  EXPECT_EQ(commandsAfter(board, before + 4),
            (std::vector<std::string>{"AT+SPVLOOP=0,0,0,0,0,0", "AT+SPVLOOP=1,3,8,2,3,0",
                                      "AT+SPVLOOP=4,,,,,,2,2", "AT+SPVLOOP=0,3,8,2,3,0"}));
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{9, 1}, {10, 2}}, 2));
}

TEST_F(ItemsTest, ReceiverPlaysThroughTheAudioControlPipe) {
  const std::set<int> enabled = {12};
  SimBoard board(withConfig(enabled));
  std::filesystem::create_directories(board.path("/dev/pipe"));
  const std::string pipe = board.path("/dev/pipe/mmi.audio.ctrl");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int reader = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  open(board, 1);
  EXPECT_EQ(run(board, 1,
                [&] {
                  waitForPrompt(board);
                  board.touchPass();
                }),
            1);
  ASSERT_TRUE(board.waitForLog("write:out_devices_test=0", kWait));
  char text[512];
  const ssize_t got = read(reader, text, sizeof(text));
  close(reader);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(got)),
            "out_devices_test=1;test_stream_route=1;samplerate=44100;channels=2;"
            "filepath=/system/media/engtest_sample.pcm;out_devices_test=0");
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{12, 1}}, 1));
}

TEST_F(ItemsTest, HeadsetPassesAfterThreeKeyChanges) {
  const std::set<int> enabled = {13};
  SimBoard board(withConfig(enabled));
  board.writeFile("/sys/class/switch/h2w/state", "1\n");
  open(board, 1);
  // Without its key device the item fails at once.
  EXPECT_EQ(run(board, 1), 2) << board.log();
  EXPECT_NE(board.log().find("open headset-keyboard fail"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{13, 2}}, 2));

  const int keys = board.addInputDevice("headset-keyboard");
  for (int value : {1, 0, 1}) {
    board.sendEvent(keys, EV_KEY, KEY_MEDIA, value);
    board.sendEvent(keys, EV_SYN, SYN_REPORT, 0);
  }
  const size_t before = board.modem(0).commands().size();
  EXPECT_EQ(run(board, 1), 1) << board.log();
  ASSERT_TRUE(board.modem(0).waitForCommands(before + 3, kWait));
  EXPECT_EQ(commandsAfter(board, before),
            (std::vector<std::string>{"AT+SPVLOOP=1,2,8,2,3,0", "AT+SPVLOOP=4,,,,,,4,4",
                                      "AT+SPVLOOP=0,2,8,2,3,0"}));
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{13, 1}}, 1));
}

TEST_F(ItemsTest, SoundtriggerWithoutItsDeviceFailsToInitialize) {
  const std::set<int> enabled = {46};
  SimBoard board(withConfig(enabled));
  open(board, 1);
  EXPECT_EQ(run(board, 1), 2);
  EXPECT_NE(board.log().find("load dsp firmware fail!"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{46, 2}}, 2));
}

TEST_F(ItemsTest, SoundtriggerRefusesAFirmwareOfGigabytes) {
  const std::set<int> enabled = {46};
  SimBoard board(withConfig(enabled));
  // Sparse: 3 GiB that the size read as an int would turn negative.
  board.writeFile("/system/etc/hwprobe/SMicTD1.dat", "");
  ASSERT_EQ(truncate(board.path("/system/etc/hwprobe/SMicTD1.dat").c_str(), 3LL << 30), 0);
  open(board, 1);
  EXPECT_EQ(run(board, 1), 2) << board.log();
  EXPECT_NE(board.log().find("has 3221225472 bytes, not a firmware"), std::string::npos);
  EXPECT_NE(board.log().find("load dsp firmware fail!"), std::string::npos);
}

TEST_F(ItemsTest, BluetoothWithoutItsModuleFindsNothingAndFails) {
  const std::set<int> enabled = {21};
  SimBoard board(withConfig(enabled));
  board.writeFile("/data/misc/bluedroid/bt_config.xml", "<old/>");
  open(board, 1);
  EXPECT_EQ(run(board, 1), 2);
  const std::string log = board.log();
  EXPECT_NE(log.find("eng_bt_open: vazuvez BT MMI:HAL failed to initialize, exit"),
            std::string::npos);
  EXPECT_NE(log.find("eng_bt_scan_start: vazuvez test scan end"), std::string::npos);
  // The stack would have started from a fresh configuration.
  EXPECT_FALSE(std::filesystem::exists(board.path("/data/misc/bluedroid/bt_config.xml")));
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{21, 2}}, 2));
}

TEST_F(ItemsTest, GpsWithoutItsModuleRecordsNothing) {
  const std::set<int> enabled = {23};
  SimBoard board(withConfig(enabled));
  open(board, 1);
  EXPECT_EQ(run(board, 1), -1);
  EXPECT_NE(board.log().find("gpsOpen: vazuvez call get_gps_interface() failed"),
            std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {}, 0));
}

TEST_F(ItemsTest, FmWaitsForTheHeadsetThenLeavesAFailedRadioToTheOperator) {
  const std::set<int> enabled = {18};
  SimBoard board(withConfig(enabled));
  board.writeFile("/sys/class/switch/h2w/state", "0\n");
  open(board, 1);
  // Unplugged: only FAIL is offered, and PASS is refused.
  EXPECT_EQ(run(board, 1,
                [&] {
                  ASSERT_TRUE(board.waitForLog("vazuvez headset out", kWait, 2)) << board.log();
                  waitForPrompt(board);
                  board.touchPass();
                  ASSERT_TRUE(board.waitForLog("vazuvez key=105", kWait));
                  board.touchFail();
                }),
            2);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{18, 2}}, 2));

  // Plugged in, but this board has no FM device: the operator decides.
  board.writeFile("/sys/class/switch/h2w/state", "1\n");
  EXPECT_EQ(run(board, 1,
                [&] {
                  ASSERT_TRUE(board.waitForLog("vazuvez open /dev/fm failed", kWait))
                      << board.log();
                  waitForPrompt(board);
                  board.touchPass();
                }),
            1);
  EXPECT_NE(board.log().find("fm_start: vazuvez headset in"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{18, 1}}, 1));
}

TEST_F(ItemsTest, WifiWithoutItsDriverFails) {
  const std::set<int> enabled = {22};
  SimBoard board(withConfig(enabled));
  open(board, 1);
  EXPECT_EQ(run(board, 1), 2);
  const std::string log = board.log();
  EXPECT_NE(log.find("eng_wifi_open: wifi_load_driver fail!"), std::string::npos);
  EXPECT_NE(log.find("wifiClose: ---- wifi close done ----"), std::string::npos);
  EXPECT_EQ(board.readFile(kPhoneFile), resultImage(enabled, false, {{22, 2}}, 2));
}

}  // namespace
