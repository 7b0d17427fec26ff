// A fake modem on a PTY: answers AT commands from a table, in raw mode, with injectable
// "ERROR" replies, silence, replies split across reads, half a reply or the first bytes of one
// then silence, replies sent twice, replies held back until the test lets them go (an answer that
// comes after its wait; the answers of the commands after it wait behind it, as a modem answers
// in order), a reply sent again once the next command has come, and a reply's lines sent over and
// over without an end until the next command. A reply may carry an unsolicited line before,
// inside or after it, and may stand for one command only, the table's answer coming back after
// it. The program opens the PTY's slave.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardtest {

class FakeModem {
 public:
  // kCut sends `text` as it stands, the first bytes of an answer, and nothing after them.
  // kRepeat sends the answer, and the same answer again when the next command comes (after its
  // echo, before its answer).
  enum class Mode {
    kNormal,
    kError,
    kSilent,
    kSplit,
    kHalf,
    kCut,
    kTwice,
    kRepeat,
    kLate,
    kEndless
  };
  // Where a reply's unsolicited line goes: before its first line, before its final result, or
  // after the final result.
  enum class Place { kNone, kBefore, kInside, kAfter };
  struct Reply {
    std::string text;  // lines before the final "OK", each ended by "\r\n"
    Mode mode = Mode::kNormal;
    std::string unsolicited = "";  // one line, without its end
    Place place = Place::kNone;
  };

  FakeModem();
  ~FakeModem();
  FakeModem(const FakeModem&) = delete;
  FakeModem& operator=(const FakeModem&) = delete;

  // Unknown commands get a bare "OK".
  void answer(const std::string& command, Reply reply);
  // The reply to the command's next arrival only; later ones get the table's answer again.
  void answerOnce(const std::string& command, Reply reply);
  // Each command sent back before its reply, as a modem with echo on (ATE1) does.
  void echo(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = on;
  }

  // The PTY slave's path and an open descriptor of it (kept open for the PTY's life).
  const std::string& slavePath() const { return slave_path_; }
  int slaveFd() const { return slave_fd_; }

  // Writes `text` to the program as the modem would, outside any reply.
  void send(const std::string& text) { writeAll(text); }
  // The same, returning once the text waits unread at the slave: it came before any command
  // sent after this returns.
  void sendBeforeNextCommand(const std::string& text);
  // Sends the replies held back (kLate, and those queued behind them) and returns once they wait
  // unread in the PTY, or at once when a reader already waits for them (`reader_waits`).
  void releaseLate(bool reader_waits = false);

  // Every command received so far, in order, without the carriage return.
  std::vector<std::string> commands();
  // Waits until `count` commands arrived; false on time-out.
  bool waitForCommands(size_t count, int timeout_ms);

 private:
  void serve();
  void reply(const std::string& command);
  // The reply's lines with its final result and its unsolicited line.
  static std::string whole(const Reply& reply, const char* final_result);
  // Writes a whole answer now, or behind the held answers.
  void answerInTurn(const std::string& text);
  // Writes `text` again and again while the PTY takes it, until a command arrives.
  void repeatUntilCommand(const std::string& text);
  void writeAll(const std::string& text);
  bool waitDrained(int timeout_ms);
  // Waits until at least `bytes` wait unread at the slave.
  void waitQueued(size_t bytes);

  int master_fd_ = -1;
  int slave_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::string slave_path_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, Reply> replies_;
  std::map<std::string, std::vector<Reply>> once_;  // replies for one arrival each, in order
  std::vector<std::string> commands_;
  std::string held_;    // the kLate replies not yet sent
  std::string repeat_;  // a kRepeat reply, sent again when the next command comes
  bool echo_ = false;
  std::thread thread_;
};

}  // namespace boardtest
