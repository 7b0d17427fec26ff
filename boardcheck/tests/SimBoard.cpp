#include "boardcheck/tests/SimBoard.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/input.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <stddef.h>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>

#include "testing/files/TempDir.h"

extern char** environ;

namespace boardtest {

namespace fs = std::filesystem;

namespace {

void pollPause() {
  struct pollfd none = {-1, 0, 0};
  poll(&none, 0, 2);
}

long long nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Mount {
  std::string source;
  std::string target;
  std::string type;
  unsigned long flags;
};

// A one-byte message that carries one descriptor (SCM_RIGHTS).
struct FdMessage {
  char byte = 0;
  struct iovec iov;
  char control[CMSG_SPACE(sizeof(int))];
  struct msghdr message;

  FdMessage() {
    iov = {&byte, 1};
    memset(control, 0, sizeof(control));
    memset(&message, 0, sizeof(message));
    message.msg_iov = &iov;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
  }
};

// Runs in the forked child before exec: system calls only.
[[noreturn]] void runChild(const std::vector<Mount>& mounts, const char* root, int log_fd,
                           int fd_channel, bool with_control, const char* program,
                           char* const* argv, char* const* envp) {
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) _exit(120);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(121);
  if (with_control) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    static const char kName[] = "control_modem";
    memcpy(addr.sun_path + 1, kName, sizeof(kName) - 1);
    const socklen_t length =
        static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + sizeof(kName));
    if (listener < 0 || bind(listener, reinterpret_cast<struct sockaddr*>(&addr), length) != 0 ||
        listen(listener, 8) != 0) {
      _exit(122);
    }
    FdMessage carrier;
    struct cmsghdr* header = CMSG_FIRSTHDR(&carrier.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &listener, sizeof(int));
    if (sendmsg(fd_channel, &carrier.message, 0) != 1) _exit(123);
    close(listener);
  }
  close(fd_channel);
  for (const Mount& m : mounts) {
    if (mount(m.source.c_str(), m.target.c_str(), m.type.empty() ? nullptr : m.type.c_str(),
              m.flags, nullptr) != 0) {
      _exit(124);
    }
  }
  if (chroot(root) != 0 || chdir("/") != 0) _exit(125);
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd >= 0) dup2(null_fd, 0);
  dup2(log_fd, 1);
  dup2(log_fd, 2);
  execve(program, argv, envp);
  _exit(126);
}

// A mount of the child's that leaked into this namespace would make removing the tree unsafe.
bool treeHasMounts(const std::string& base) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(" " + base) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool Image::isColor(int x, int y, int r, int g, int b) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return false;
  const unsigned char* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return px[0] == r && px[1] == g && px[2] == b;
}

int Image::countColor(int x1, int y1, int x2, int y2, int r, int g, int b) const {
  int count = 0;
  for (int y = y1; y < y2; y++) {
    for (int x = x1; x < x2; x++) count += isColor(x, y, r, g, b) ? 1 : 0;
  }
  return count;
}

bool readPng(const std::string& path, Image* image) {
  png_image png;
  memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = static_cast<int>(png.width);
  image->height = static_cast<int>(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  const bool ok = png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr) != 0;
  png_image_free(&png);
  return ok;
}

int highlightedRow(const Image& page) {
  for (int r = 0; r < 9; r++) {
    if (page.isColor(SimBoard::kWidth - 5, (r + 1) * 70 + 35, kHighlight.r, kHighlight.g,
                     kHighlight.b)) {
      return r;
    }
  }
  return -1;
}

int menuLines(const Image& page) {
  for (int n = 0; n <= 9; n++) {
    const int y = (n + 1) * 70;
    if (page.isColor(SimBoard::kWidth - 5, y, 255, 255, 255) &&
        !page.isColor(SimBoard::kWidth - 5, y + 1, 255, 255, 255)) {
      return n;
    }
  }
  return -1;
}

int textRowColor(const Image& page, int row, Rgb color) {
  const int bottom = 35 * (row - 1) + 69;
  return page.countColor(0, bottom - 35, SimBoard::kWidth, bottom, color.r, color.g, color.b);
}

std::string SimBoard::isolationUnavailable() {
  if (geteuid() != 0) return "the simulated board needs root to build its namespaces";
  const pid_t probe = fork();
  if (probe == 0) _exit(unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 ? 0 : 1);
  int status = 0;
  if (probe < 0 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "this process may not create mount and network namespaces (unshare failed)";
  }
  return "";
}

// The paths of modems_, in order.
const char* const kModemPorts[] = {"/dev/stty_w1", "/dev/stty_w4", "/dev/stty_w0", "/dev/stty_w3",
                                   "/dev/stty_w2"};

SimBoard::SimBoard(Options options) : options_(std::move(options)) {
  // Removed by the destructor only once nothing is mounted below it (not by a TempDir).
  const std::string base = testsupport::makeTempDir("simboard");
  root_ = std::string(base) + "/root";
  log_path_ = std::string(base) + "/hwprobe.log";
  cmdline_path_ = std::string(base) + "/cmdline";
  const int modems = options_.call_channel ? 5 : 4;
  for (int i = 0; i < modems; i++) modems_.push_back(std::make_unique<FakeModem>());
  buildTree();
}

void SimBoard::stopWatchdog() {
  if (!watchdog_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(watchdog_mutex_);
    watchdog_stop_ = true;
  }
  watchdog_wake_.notify_all();
  watchdog_.join();
}

SimBoard::~SimBoard() {
  stopWatchdog();
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (control_thread_.joinable()) {
    if (write(control_stop_[1], "x", 1) != 1) abort();
    control_thread_.join();
  }
  for (int fd : {control_stop_[0], control_stop_[1], key_fd_, touch_fd_}) {
    if (fd >= 0) close(fd);
  }
  for (int fd : added_input_fds_) {
    if (fd >= 0) close(fd);
  }
  const std::string base = fs::path(root_).parent_path().string();
  if (!treeHasMounts(base)) fs::remove_all(base);
}

void SimBoard::writeFile(const std::string& absolute, const std::string& content) {
  const fs::path target = path(absolute);
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << content;
}

void SimBoard::installHardwareModule(const std::string& built, const std::string& file) {
  const fs::path folder = path("/system/lib/hw");
  fs::create_directories(folder);
  fs::copy_file(built, folder / file);
}

std::string SimBoard::readFile(const std::string& absolute) const {
  std::ifstream in(path(absolute), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SimBoard::buildTree() {
  for (const char* folder :
       {"/proc", "/dev/input/.sim", "/dev/graphics/.sim/pages", "/productinfo", "/cache",
        "/data/ulmer", "/data/misc", "/system/etc/hwprobe", "/sys/class/timed_output/vibrator",
        "/sys/class/misc/tesk_efuse_otp", "/dev/block/platform/sdio_emmc/by-name"}) {
    fs::create_directories(path(folder));
  }
  for (const char* top : {"/usr", "/etc", "/bin", "/lib", "/lib32", "/lib64", "/sbin"}) {
    std::error_code error;
    const fs::path host(top);
    if (fs::is_symlink(host, error)) {
      fs::create_symlink(fs::read_symlink(host), path(top));
    } else if (fs::is_directory(host, error)) {
      fs::create_directories(path(top));
    }
  }
  fs::create_directories(path(BOARDTEST_BINARY_DIR));
  std::ofstream(cmdline_path_) << options_.cmdline << "\n";
  // Bind targets must exist.
  writeFile("/proc/cmdline", "");
  writeFile("/dev/null", "");
  for (size_t i = 0; i < modems_.size(); i++) writeFile(kModemPorts[i], "");
  writeFile("/data/hwprobe.prop", options_.properties);
  if (!options_.config.empty()) writeFile("/system/etc/hwprobe/PCBA.conf", options_.config);
  writeFile("/sys/class/timed_output/vibrator/enable", "0");
  writeFile("/dev/graphics/.sim/fb0.fb", std::to_string(kWidth) + " " + std::to_string(kHeight) +
                                             " " + std::to_string(options_.framebuffer_bits));
  {
    std::ofstream fb(path("/dev/graphics/fb0"), std::ios::binary);
    fb.seekp(static_cast<std::streamoff>(kWidth) * kHeight * options_.framebuffer_bits / 8 * 2 - 1);
    fb.put('\0');
  }
  for (const char* event : {"/dev/input/event0", "/dev/input/event1"}) {
    if (mkfifo(path(event).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  }
  writeFile("/dev/input/.sim/event0.name", "sim-keys");
  writeFile("/dev/input/.sim/event1.name", "sim-touch");
  writeFile("/dev/input/.sim/event1.abs",
            std::to_string(ABS_MT_POSITION_X) + " 0 " + std::to_string(kWidth) + "\n" +
                std::to_string(ABS_MT_POSITION_Y) + " 0 " + std::to_string(kHeight) + "\n");
  // Writers first, so the program's read-only opens of the FIFOs do not block.
  // Close-on-exec: the program must not hold a writer of its own input.
  key_fd_ = open(path("/dev/input/event0").c_str(), O_RDWR | O_CLOEXEC);
  touch_fd_ = open(path("/dev/input/event1").c_str(), O_RDWR | O_CLOEXEC);
  if (key_fd_ < 0 || touch_fd_ < 0) throw std::runtime_error("cannot open the input FIFOs");
}

void SimBoard::start() { startProgram(BOARDTEST_HWPROBE, {}); }

void SimBoard::startProgram(const std::string& program_path,
                            const std::vector<std::string>& arguments) {
  // Page numbers start again with every run.
  const fs::path pages = path("/dev/graphics/.sim/pages");
  fs::remove_all(pages);
  fs::create_directories(pages);
  last_page_ = 0;
  std::vector<Mount> mounts;
  for (const char* top : {"/usr", "/etc"}) mounts.push_back({top, path(top), "", MS_BIND | MS_REC});
  for (const char* top : {"/lib32", "/lib64", "/bin", "/lib", "/sbin"}) {
    std::error_code error;
    if (!fs::is_symlink(top, error) && fs::is_directory(top, error)) {
      mounts.push_back({top, path(top), "", MS_BIND | MS_REC});
    }
  }
  mounts.push_back({BOARDTEST_BINARY_DIR, path(BOARDTEST_BINARY_DIR), "", MS_BIND | MS_REC});
  mounts.push_back({"proc", path("/proc"), "proc", 0});
  mounts.push_back({cmdline_path_, path("/proc/cmdline"), "", MS_BIND});
  mounts.push_back({"/dev/null", path("/dev/null"), "", MS_BIND});
  for (size_t i = 0; i < modems_.size(); i++) {
    mounts.push_back({modems_[i]->slavePath(), path(kModemPorts[i]), "", MS_BIND});
  }

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; e++) {
    if (strncmp(*e, "ANDROID_PROPERTIES_FILE=", 24) != 0) environment.push_back(*e);
  }
  environment.push_back("ANDROID_PROPERTIES_FILE=/data/hwprobe.prop");
  // The options' entries replace inherited ones of the same name.
  for (const std::string& e : options_.environment) {
    const std::string name = e.substr(0, e.find('=') + 1);
    environment.erase(std::remove_if(environment.begin(), environment.end(),
                                     [&](const std::string& have) {
                                       return have.compare(0, name.size(), name) == 0;
                                     }),
                      environment.end());
    environment.push_back(e);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = program_path;
  std::vector<std::string> words = arguments;
  std::vector<char*> argv = {program.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int log_fd = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  int channel[2];
  if (log_fd < 0 || socketpair(AF_UNIX, SOCK_DGRAM, 0, channel) != 0) {
    throw std::runtime_error("cannot prepare the child");
  }
  const bool with_control = options_.control_closes >= 0;
  const std::string root = root_;
  child_ = fork();
  if (child_ == 0) {
    close(channel[0]);
    runChild(mounts, root.c_str(), log_fd, channel[1], with_control, program.c_str(), argv.data(),
             envp.data());
  }
  close(channel[1]);
  close(log_fd);
  if (child_ < 0) throw std::runtime_error("fork");
  if (with_control) {
    struct pollfd ready = {channel[0], POLLIN, 0};
    int listener = -1;
    if (poll(&ready, 1, 10000) == 1) {
      FdMessage carrier;
      if (recvmsg(channel[0], &carrier.message, 0) == 1) {
        struct cmsghdr* header = CMSG_FIRSTHDR(&carrier.message);
        if (header != nullptr && header->cmsg_type == SCM_RIGHTS) {
          memcpy(&listener, CMSG_DATA(header), sizeof(int));
        }
      }
    }
    if (listener < 0) throw std::runtime_error("no control socket from the board");
    if (pipe(control_stop_) != 0) throw std::runtime_error("pipe");
    control_thread_ = std::thread([this, listener] { serveControl(listener); });
  }
  close(channel[0]);
  watchdog_stop_ = false;
  const pid_t child = child_;
  watchdog_ = std::thread([this, child] {
    std::unique_lock<std::mutex> lock(watchdog_mutex_);
    if (!watchdog_wake_.wait_for(lock, std::chrono::milliseconds(kRunLimitMs),
                                 [this] { return watchdog_stop_; })) {
      kill(child, SIGKILL);  // still a zombie at worst: waitExit or the destructor reaps it
    }
  });
}

void SimBoard::serveControl(int listen_fd) {
  std::vector<int> open_connections;
  for (;;) {
    struct pollfd fds[2] = {{listen_fd, POLLIN, 0}, {control_stop_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) break;
    const int connection = accept(listen_fd, nullptr, nullptr);
    if (connection < 0) continue;
    control_connections_++;
    if (control_connections_ <= options_.control_closes) {
      close(connection);  // the modem is not up yet
      continue;
    }
    static const char kAlive[] = "Modem Alive";
    if (write(connection, kAlive, sizeof(kAlive) - 1) < 0) close(connection);
    open_connections.push_back(connection);
  }
  for (int fd : open_connections) close(fd);
  close(listen_fd);
}

bool SimBoard::running() {
  if (child_ <= 0) return false;
  int status;
  if (waitpid(child_, &status, WNOHANG) != child_) return true;
  child_ = -1;
  stopWatchdog();
  return false;
}

int SimBoard::waitExit(int timeout_ms) {
  const long long until = nowMs() + timeout_ms;
  while (nowMs() < until) {
    int status;
    const pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      child_ = -1;
      stopWatchdog();
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    pollPause();
  }
  return -1;
}

void SimBoard::writeEvent(int fd, int type, int code, int value) {
  struct input_event event;
  memset(&event, 0, sizeof(event));
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  if (write(fd, &event, sizeof(event)) != static_cast<ssize_t>(sizeof(event))) {
    throw std::runtime_error("input write");
  }
}

int SimBoard::addInputDevice(const std::string& name, const std::string& abs) {
  const std::string node = "event" + std::to_string(2 + added_input_fds_.size());
  writeFile("/dev/input/.sim/" + node + ".name", name);
  if (!abs.empty()) writeFile("/dev/input/.sim/" + node + ".abs", abs);
  const std::string fifo = path("/dev/input/" + node);
  if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  const int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + fifo);
  added_input_fds_.push_back(fd);
  return fd;
}

void SimBoard::unplugInputDevice(int device) {
  for (int& fd : added_input_fds_) {
    if (fd == device && fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

void SimBoard::addFailingInputDevice() {
  const std::string node = "event" + std::to_string(2 + added_input_fds_.size());
  // The program's own memory at address 0, which is never mapped: poll finds it readable (it
  // has no poll of its own) and read fails with EIO.
  if (symlink("/proc/self/mem", path("/dev/input/" + node).c_str()) != 0) {
    throw std::runtime_error("symlink " + node);
  }
  added_input_fds_.push_back(-1);
}

void SimBoard::unplugKeys() {
  close(key_fd_);
  key_fd_ = -1;
}

long long SimBoard::cpuTicks() const {
  if (child_ <= 0) return -1;
  std::ifstream in("/proc/" + std::to_string(child_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int index = 3; index <= 15 && fields >> field; index++) {
    if (index == 14) utime = std::stoll(field);
    if (index == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

double SimBoard::cpuShareOver(int ms) const {
  const long long before = cpuTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return static_cast<double>(cpuTicks() - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) /
         (ms / 1000.0);
}

void SimBoard::pressKey(int code) {
  writeEvent(key_fd_, EV_KEY, code, 1);
  writeEvent(key_fd_, EV_SYN, SYN_REPORT, 0);
  writeEvent(key_fd_, EV_KEY, code, 0);
  writeEvent(key_fd_, EV_SYN, SYN_REPORT, 0);
}

void SimBoard::touch(int x, int y) {
  writeEvent(touch_fd_, EV_ABS, ABS_MT_SLOT, 0);
  writeEvent(touch_fd_, EV_ABS, ABS_MT_TRACKING_ID, 1);
  writeEvent(touch_fd_, EV_ABS, ABS_MT_POSITION_X, x);
  writeEvent(touch_fd_, EV_ABS, ABS_MT_POSITION_Y, y);
  writeEvent(touch_fd_, EV_SYN, SYN_REPORT, 0);
  writeEvent(touch_fd_, EV_ABS, ABS_MT_TRACKING_ID, -1);
  writeEvent(touch_fd_, EV_SYN, SYN_REPORT, 0);
}

std::string SimBoard::log() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t SimBoard::logCount(const std::string& text) const {
  const std::string all = log();
  size_t found = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) found++;
  return found;
}

void SimBoard::skipPagesBeforeLog(const std::string& text, size_t count) {
  const std::string all = log();
  size_t at = std::string::npos;
  for (size_t i = 0, from = 0; i < count; i++, from = at + 1) {
    at = all.find(text, from);
    if (at == std::string::npos) return;
  }
  const std::string before = all.substr(0, at);
  int flips = 0;
  for (size_t p = before.find("gr_flip gr_draw"); p != std::string::npos;
       p = before.find("gr_flip gr_draw", p + 1)) {
    flips++;
  }
  last_page_ = std::max(last_page_, flips + 1);
}

bool SimBoard::waitForLog(const std::string& text, int timeout_ms, size_t count) {
  const long long until = nowMs() + timeout_ms;
  for (;;) {
    const std::string all = log();
    size_t found = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
      found++;
    }
    if (found >= count) return true;
    if (nowMs() >= until) return false;
    pollPause();
  }
}

std::string SimBoard::lastPagePath() const {
  char name[32];
  snprintf(name, sizeof(name), "/%06d.png", last_page_);
  return path("/dev/graphics/.sim/pages") + name;
}

bool SimBoard::waitForPage(const std::function<bool(const Image&)>& check, Image* page,
                           int timeout_ms) {
  const std::string folder = path("/dev/graphics/.sim/pages");
  const long long until = nowMs() + timeout_ms;
  for (;;) {
    std::vector<int> fresh;
    if (DIR* dir = opendir(folder.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        int index;
        char rest[8] = "";
        if (sscanf(entry->d_name, "%d.%7s", &index, rest) == 2 && strcmp(rest, "png") == 0 &&
            index > last_page_) {
          fresh.push_back(index);
        }
      }
      closedir(dir);
    }
    std::sort(fresh.begin(), fresh.end());
    for (int index : fresh) {
      char name[32];
      snprintf(name, sizeof(name), "/%06d.png", index);
      Image image;
      if (!readPng(folder + name, &image)) break;
      last_page_ = index;
      if (check(image)) {
        *page = std::move(image);
        return true;
      }
    }
    if (nowMs() >= until) return false;
    pollPause();
  }
}

std::string configWith(const std::set<int>& enabled, const std::string& extra) {
  std::string text = "# board configuration\n";
  for (int id = 0; id < 64; id++) {
    text += std::to_string(id) + "\t" + (enabled.count(id) ? "1" : "0") + "\n";
  }
  return text + extra;
}

void answerModem(SimBoard& board) {
  board.modem(0).answer("AT+CGMR", {"MOCOR_W17.1\r\n"});
  board.modem(0).answer("AT+SGMR=1,0,3,0", {"CALI0\r\n"});
  board.modem(0).answer("AT+SGMR=1,0,3,1", {"CALI1\r\n"});
  board.modem(0).answer("AT+CGSN", {"864215030000017\r\n"});
  board.modem(1).answer("AT+CGSN", {"864215030000025\r\n"});
  for (int port = 0; port < 2; port++) board.modem(port).answer("AT+EUICC?", {"+EUICC: 0\r\n"});
}

std::function<bool(const Image&)> menuPage(int lines, int row) {
  return [lines, row](const Image& page) {
    return page.isColor(SimBoard::kWidth - 5, 5, kTitleBar.r, kTitleBar.g, kTitleBar.b) &&
           menuLines(page) == lines && (row < 0 || highlightedRow(page) == row);
  };
}

std::string resultImage(const std::set<int>& enabled, bool board,
                        const std::vector<std::pair<int, int>>& results, int verdict) {
  std::string bytes(256, '\0');
  for (int i = 0; i < 64; i++) {
    bytes[i * 4] = 1;
    bytes[i * 4 + 1] = static_cast<char>(i);
    bytes[i * 4 + 2] = (board && i == 0) ? 0 : static_cast<char>(enabled.count(i));
  }
  for (const auto& [id, result] : results) bytes[id * 4 + 3] = static_cast<char>(result);
  bytes[255] = static_cast<char>(verdict);
  return bytes;
}

namespace {

std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; i++) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

}  // namespace

std::string silentWav(int seconds) {
  const uint32_t data = 44100u * 4u * static_cast<uint32_t>(seconds);
  std::string fmt = std::string("\x01\x00\x02\x00", 4) + le32(44100) + le32(44100 * 4) +
                    std::string("\x04\x00\x10\x00", 4);
  return "RIFF" + le32(36 + data) + "WAVE" + "fmt " + le32(16) + fmt + "data" + le32(data) +
         std::string(data, '\0');
}

std::vector<pid_t> processesOf(const std::string& program, const std::string& word) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (struct dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.rfind(program, 0) == 0 && cmdline.find(word) != std::string::npos) {
      found.push_back(pid);
    }
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

}  // namespace boardtest
