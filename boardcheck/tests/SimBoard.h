// A simulated phone board for hwprobe: the unchanged program runs in a private mount and network
// namespace whose root is a fake device tree (configuration, result-file folder, kernel command
// line, properties, sysfs nodes as plain files, a two-page framebuffer file, input FIFOs, modem
// PTYs) with the system's program folders bound in. Tests drive it through input events and watch
// the PNG of every shown page, the files it writes and its log.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "boardcheck/tests/FakeModem.h"

namespace boardtest {

// A decoded page: RGB, row after row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  bool isColor(int x, int y, int r, int g, int b) const;
  // Pixels of exactly this colour inside [x1, x2) x [y1, y2).
  int countColor(int x1, int y1, int x2, int y2, int r, int g, int b) const;
};

bool readPng(const std::string& path, Image* image);

class SimBoard {
 public:
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 800;
  // A run still going after this long is ended, so a hung program cannot hang the test.
  static constexpr int kRunLimitMs = 90000;

  struct Options {
    std::string cmdline = "console=ttyS1 loglevel=8";
    std::string config;  // PCBA.conf text
    std::string properties = "ro.modem.w.count=2\n";
    int control_closes = -1;               // <0: no control server
    int framebuffer_bits = 32;             // 32 (RGBX) or 16 (RGB565)
    std::vector<std::string> environment;  // "NAME=value" added to the program's environment
    bool call_channel = false;             // a modem on the call item's channel, modem(4)
  };

  // Empty when this process may build the namespaces; otherwise the reason it may not.
  static std::string isolationUnavailable();

  explicit SimBoard(Options options);
  ~SimBoard();

  void start();
  // Runs another program of the phone on the same board, e.g. sndcheck with its words.
  void startProgram(const std::string& program, const std::vector<std::string>& arguments);
  // True while the program has not ended.
  bool running();
  // Waits for the program to end; its exit status, or -1 on time-out.
  int waitExit(int timeout_ms);

  const std::string& root() const { return root_; }
  // The program's CPU time so far (user and system), in clock ticks; -1 when it is not running.
  long long cpuTicks() const;
  // The share of one core the program used over the next `ms` milliseconds of waiting.
  double cpuShareOver(int ms) const;
  std::string path(const std::string& absolute) const { return root_ + absolute; }
  FakeModem& modem(int port) { return *modems_[port]; }
  void writeFile(const std::string& absolute, const std::string& content);
  // Copies a built hardware module into the board's /system/lib/hw under `file`.
  void installHardwareModule(const std::string& built, const std::string& file);
  std::string readFile(const std::string& absolute) const;

  // Input.
  void pressKey(int code);
  // Closes the key device's only writer: the program's end of the FIFO then reports a hang-up,
  // as a device node does when its device is removed.
  void unplugKeys();
  void touch(int x, int y);
  void touchRow(int row) { touch(kWidth / 2, 105 + 70 * (row - 1)); }
  void touchPass() { touch(kHeight / 16, kHeight - kHeight / 16); }
  void touchNext() { touch(kWidth / 2, kHeight - kHeight / 16); }
  void touchFail() { touch(kWidth - kHeight / 16, kHeight - kHeight / 16); }

  // Adds the next /dev/input/eventN with this name and axis lines ("axis minimum maximum").
  // Made after start-up, it is read only by the item that opens it by name, not by the UI's
  // input thread. Returns the descriptor that sendEvent writes to.
  int addInputDevice(const std::string& name, const std::string& abs = "");
  // Closes the only writer of a device addInputDevice made: the item's end then hangs up.
  void unplugInputDevice(int device);
  // Adds the next /dev/input/eventN as a node that polls readable while every read fails with an
  // error, as a removed evdev node does once its queued events are gone (ENODEV there, EIO
  // here). Made before start, the UI's input thread opens it with the others.
  void addFailingInputDevice();
  void sendEvent(int device, int type, int code, int value) {
    writeEvent(device, type, code, value);
  }

  // The log so far, and waiting for a line (the count-th occurrence of text after `from`).
  std::string log() const;
  bool waitForLog(const std::string& text, int timeout_ms, size_t count = 1);
  size_t logCount(const std::string& text) const;
  // Pages shown before the count-th log line holding text are passed over by waitForPage. Each
  // flip logs one "gr_flip" line after its page is written; the start-up page comes first.
  void skipPagesBeforeLog(const std::string& text, size_t count);
  // The PNG file of the page waitForPage returned last.
  std::string lastPagePath() const;
  // Waits for a page shown after the last one returned that satisfies the check.
  bool waitForPage(const std::function<bool(const Image&)>& check, Image* page, int timeout_ms);

  int controlConnections() const { return control_connections_; }

 private:
  void buildTree();
  void serveControl(int listen_fd);
  void writeEvent(int fd, int type, int code, int value);
  void stopWatchdog();

  Options options_;
  std::string root_;
  std::string log_path_;
  std::string cmdline_path_;
  // w1, w4 (AT), w0, w3 (feedback), and w2 (the call channel) when the options ask for it
  std::vector<std::unique_ptr<FakeModem>> modems_;
  int key_fd_ = -1;
  int touch_fd_ = -1;
  std::vector<int> added_input_fds_;
  pid_t child_ = -1;
  int last_page_ = 0;
  int control_connections_ = 0;
  std::thread watchdog_;
  std::mutex watchdog_mutex_;
  std::condition_variable watchdog_wake_;
  bool watchdog_stop_ = false;
  int control_stop_[2] = {-1, -1};
  std::thread control_thread_;
};

// Colours of the UI.
struct Rgb {
  int r, g, b;
};
const Rgb kTitleBar = {62, 30, 51};
const Rgb kHighlight = {201, 143, 182};
const Rgb kBackground = {33, 16, 28};
const Rgb kRed = {255, 0, 0};
const Rgb kGreen = {0, 255, 0};
const Rgb kWhite = {255, 255, 255};

// How long a test waits at most for the board to show or log something: a ceiling for a loaded
// machine, reached only when the board is stuck.
const int kWait = 60000;

// Row of the highlight bar of a menu page (0-based), or -1.
int highlightedRow(const Image& page);
// Number of menu lines above the white separator line, or -1 when there is none.
int menuLines(const Image& page);
// Pixels of a colour on the text line `row` printed by ui_print_text.
int textRowColor(const Image& page, int row, Rgb color);

// A PCBA.conf enabling the given ids, with `extra` lines (sensors, keys) after them.
std::string configWith(const std::set<int>& enabled,
                       const std::string& extra = "sensor\tTs\tsim-touch\nkey\tPower\t116\n");
// Modem answers of a healthy start-up: version, calibration texts, IMEIs, both SIMs present.
void answerModem(SimBoard& board);
// A menu page: title bar drawn, `lines` lines, highlight on `row` (-1: any).
std::function<bool(const Image&)> menuPage(int lines, int row = -1);

// Seconds of 44100 Hz stereo 16-bit silence as a WAV file.
std::string silentWav(int seconds);
// Processes of this machine running `program` with `word` on their command line.
std::vector<pid_t> processesOf(const std::string& program, const std::string& word);
// The 256 bytes a result file holds: creation records with their enable flags, the given
// results, and the verdict byte.
std::string resultImage(const std::set<int>& enabled, bool board,
                        const std::vector<std::pair<int, int>>& results, int verdict);

}  // namespace boardtest
