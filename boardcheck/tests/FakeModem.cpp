/*
 * Plays the modem's end of a PTY on a thread of its own: serve() cuts what the program writes into
 * commands at each carriage return and hands them one by one to reply(). That picks the scripted
 * answer under the mutex, then writes it with the lock let go. Test threads set up answers and
 * read the recorded commands through the same mutex. Once a late reply sits in held_, later
 * answers that go through answerInTurn() queue behind it until releaseLate() sends the lot.
 */
#include "boardcheck/tests/FakeModem.h"

#include <chrono>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace boardtest {

FakeModem::FakeModem() {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0) {
    throw std::runtime_error("cannot open a PTY");
  }
  slave_path_ = ptsname(master_fd_);
  slave_fd_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_fd_ < 0) throw std::runtime_error("cannot open the PTY slave");
  struct termios raw;
  tcgetattr(slave_fd_, &raw);
  // Without raw mode the line discipline would echo each reply back to the master, where serve()
  // would read it as a command, and would translate the line ends.
  cfmakeraw(&raw);
  tcsetattr(slave_fd_, TCSANOW, &raw);
  if (pipe(stop_pipe_) != 0) throw std::runtime_error("pipe");
  // Started last, because serve() polls the master and the stop pipe from its first step.
  thread_ = std::thread([this] { serve(); });
}

FakeModem::~FakeModem() {
  if (write(stop_pipe_[1], "x", 1) != 1) abort();
  // The byte in the stop pipe ends the thread's unlimited poll; the descriptors may close only
  // after the join, as the thread uses them until then.
  thread_.join();
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
  close(slave_fd_);
  close(master_fd_);
}

void FakeModem::answer(const std::string& command, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  replies_[command] = std::move(reply);
}

void FakeModem::answerOnce(const std::string& command, Reply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  once_[command].push_back(std::move(reply));
}

void FakeModem::sendBeforeNextCommand(const std::string& text) {
  // Counted before the write, so the target is old plus new bytes: 5 unread and a text of 6 wait
  // for 11.
  int queued = 0;
  if (ioctl(slave_fd_, FIONREAD, &queued) != 0) queued = 0;
  writeAll(text);
  waitQueued(static_cast<size_t>(queued) + text.size());
}

std::vector<std::string> FakeModem::commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

bool FakeModem::waitForCommands(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return commands_.size() >= count; });
}

void FakeModem::serve() {
  std::string pending;
  for (;;) {
    struct pollfd fds[2] = {{master_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) return;
    if (!(fds[0].revents & POLLIN)) continue;
    char buffer[512];
    const ssize_t got = read(master_fd_, buffer, sizeof(buffer));
    if (got <= 0) continue;
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    // One read may hold several commands or part of one: "AT\rATH\rA" gives "AT" and "ATH" and
    // keeps "A" for the next read.
    while ((end = pending.find('\r')) != std::string::npos) {
      const std::string command = pending.substr(0, end);
      pending.erase(0, end + 1);
      reply(command);
    }
  }
}

std::string FakeModem::whole(const Reply& reply, const char* final_result) {
  const std::string line = "\r\n" + reply.unsolicited + "\r\n";
  const std::string before = reply.place == Place::kBefore ? line : "";
  const std::string inside = reply.place == Place::kInside ? reply.unsolicited + "\r\n" : "";
  const std::string after = reply.place == Place::kAfter ? line : "";
  // With text "+SFUN: 1\r\n" and "RING" placed inside, this gives "\r\n+SFUN:
  // 1\r\nRING\r\nOK\r\n".
  return before + "\r\n" + reply.text + inside + final_result + "\r\n" + after;
}

void FakeModem::reply(const std::string& command) {
  Reply reply;
  bool echo;
  std::string repeat;
  {
    // Recorded before the reply goes out, so a caller that has its answer sees its command; a
    // late reply is held with it, so a caller that saw the command can release the reply.
    std::lock_guard<std::mutex> lock(mutex_);
    auto once = once_.find(command);
    auto found = replies_.find(command);
    // A used-up list stays in the map empty, hence the second test; with no entry in either table
    // the default Reply yields a bare "OK".
    if (once != once_.end() && !once->second.empty()) {
      reply = once->second.front();
      once->second.erase(once->second.begin());
    } else if (found != replies_.end()) {
      reply = found->second;
    }
    if (reply.mode == Mode::kLate) held_ += whole(reply, "OK");
    // Taken out before this command's own repeat is stored, so an answer is repeated at the next
    // command and not at its own.
    repeat.swap(repeat_);
    if (reply.mode == Mode::kRepeat) repeat_ = whole(reply, "OK");
    commands_.push_back(command);
    arrived_.notify_all();
    echo = echo_;
  }
  if (echo) writeAll(command + "\r");
  if (!repeat.empty()) answerInTurn(repeat);
  switch (reply.mode) {
    case Mode::kNormal:
    case Mode::kRepeat:
      answerInTurn(whole(reply, "OK"));
      break;
    case Mode::kError:
      answerInTurn(whole(reply, "ERROR"));
      break;
    case Mode::kSilent:
      break;
    case Mode::kHalf: {
      const std::string answer = whole(reply, "OK");
      // For an empty text the answer is the 6 bytes "\r\nOK\r\n", so "\r\nO" is sent.
      writeAll(answer.substr(0, answer.size() / 2));
      break;
    }
    case Mode::kCut:
      writeAll(reply.text);
      break;
    case Mode::kTwice:
      answerInTurn(whole(reply, "OK") + whole(reply, "OK"));
      break;
    case Mode::kLate:  // held above
      break;
    case Mode::kEndless:
      repeatUntilCommand(reply.text);
      break;
    case Mode::kSplit: {
      const std::string answer = whole(reply, "OK");
      const size_t half = answer.size() / 2;
      writeAll(answer.substr(0, half));
      waitDrained(5000);  // the reader has taken the first part before the rest arrives
      writeAll(answer.substr(half));
      break;
    }
  }
}

void FakeModem::answerInTurn(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!held_.empty()) {
      held_ += text;
      return;
    }
  }
  // Outside the lock, since a write to a full PTY can block and would hold up callers such as
  // commands().
  writeAll(text);
}

void FakeModem::repeatUntilCommand(const std::string& text) {
  // Chunks that keep the PTY full: the program always finds more waiting.
  std::string chunk;
  while (chunk.size() < 4096) chunk += text;
  for (;;) {
    struct pollfd fds[2] = {{master_fd_, POLLIN | POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Neither the command nor the stop byte is read here; both stay for serve() to find at its
    // next poll.
    if ((fds[1].revents & POLLIN) || (fds[0].revents & POLLIN)) return;
    if (fds[0].revents & POLLOUT) {
      const ssize_t put = write(master_fd_, chunk.data(), chunk.size());
      if (put < 0 && errno != EAGAIN && errno != EINTR) return;
    }
  }
}

void FakeModem::releaseLate(bool reader_waits) {
  std::string held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held.swap(held_);
  }
  writeAll(held);
  // A waiting reader may take bytes before the count is reached, and waitQueued() has no time-out.
  if (reader_waits) return;
  waitQueued(held.size());
}

void FakeModem::waitQueued(size_t bytes) {
  // Written to the master is not yet readable at the slave: wait until it is all there.
  for (;;) {
    int queued = 0;
    if (ioctl(slave_fd_, FIONREAD, &queued) != 0 || queued >= static_cast<int>(bytes)) return;
    // poll skips a negative descriptor, so this is just a sleep of about 1 ms.
    struct pollfd none = {-1, 0, 0};
    poll(&none, 0, 1);
  }
}

void FakeModem::writeAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = write(master_fd_, text.data() + done, text.size() - done);
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

bool FakeModem::waitDrained(int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited++) {
    int queued = 0;
    if (ioctl(slave_fd_, FIONREAD, &queued) != 0 || queued == 0) return true;
    struct pollfd none = {-1, 0, 0};
    poll(&none, 0, 1);
  }
  return false;
}

}  // namespace boardtest
