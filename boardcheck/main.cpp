// hwprobe: the factory test program. Start-up (log capture, modem wait and set-up, text UI,
// feedback readers, configuration, result files) and the root menu, shown for ever.
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cutils/android_reboot.h>
#include <cutils/properties.h>
#include <cutils/sockets.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/graphics.h"
#include "boardcheck/modem.h"
#include "boardcheck/results.h"
#include "boardcheck/ui.h"

#define LOG_FOLDER "/data/ulmer/hwprobe_log"
#define LOG_FILE LOG_FOLDER "/hwprobe.log"
#define LAST_LOG_FILE LOG_FOLDER "/last_hwprobe.log"
#define MODEM_CONTROL_SOCKET "control_modem"
#define RECOVERY_FOLDER "/cache/recovery/"
#define RECOVERY_COMMAND RECOVERY_FOLDER "command"

static int control_fd = -1;
static int feedback_fds[2] = {-1, -1};

static int phone_reboot(void);
static int show_phone_poweroff(void);
static int phone_shutdown(void);

static const struct test_item root_items[] = {
    {0, "> Board Auto Test", PCBA_auto_all_test},
    {0, "> Phone Auto Test", auto_all_test},
    {0, "> Board Single Test Item", show_pcba_test_menu},
    {0, "> Phone Single Test Item", show_phone_test_menu},
    {0, "> Proposed Items", show_suggestion_test_menu},
    {0, "> Phone Information", show_phone_info_menu},
    {0, "> Board Test Report", show_pcba_test_result},
    {0, "> Phone Test Report", show_phone_test_result},
    {0, "> Proposed Test Report", show_suggestion_test_result},
    {0, "< Reboot", phone_reboot},
    {0, "< Power Off", show_phone_poweroff},
    {0, "< Factory Reset", phone_shutdown},
};
#define ROOT_ITEMS ((int)(sizeof(root_items) / sizeof(root_items[0])))

/* --- Log capture --- */

static void* test_printlog_thread(void*) {
  pthread_detach(pthread_self());
  LOGD("test_printlog_thread start\n");
  if (access(LOG_FOLDER, F_OK) != 0 && mkdir(LOG_FOLDER, 0777) != 0 && errno != EEXIST) {
    LOGE("mkdir " LOG_FOLDER " failed.[%d][%s][%d]\n", ERRNO_LINE);
    return (void*)0;
  }
  if (chmod(LOG_FOLDER, 0777) != 0) {
    LOGE("chmod " LOG_FOLDER " failed.[%d][%s][%d]\n", ERRNO_LINE);
    return (void*)0;
  }
  if (access(LAST_LOG_FILE, F_OK) == 0 && remove(LAST_LOG_FILE) != 0) {
    LOGE("remove failed.[%d][%s][%d]\n", ERRNO_LINE);
    return (void*)0;
  }
  if (access(LOG_FILE, F_OK) == 0 && rename(LOG_FILE, LAST_LOG_FILE) != 0) {
    LOGE("rename failed.[%d][%s][%d]\n", ERRNO_LINE);
    return (void*)0;
  }
  const int fd = open(LOG_FILE, O_RDWR | O_CREAT, 0777);
  if (fd < 0 && errno != EEXIST) {
    LOGE("creat " LOG_FILE " failed.[%d][%s][%d]\n", ERRNO_LINE);
    return (void*)0;
  }
  if (fd >= 0) close(fd);
  if (chmod(LOG_FILE, 0777) != 0) {
    LOGE("chmod " LOG_FILE " failed.[%d][%s][%d]\n", ERRNO_LINE);
    return (void*)0;
  }
  const int status = system("logcat -v threadtime -f " LOG_FILE " &");
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    LOGE("system failed.[%d][%s][%d]\n", ERRNO_LINE);
  } else {
    system("sync");
  }
  return (void*)1;
}

/* --- Modem wait --- */

/* The value of "modem=" on the kernel command line, or an empty text. */
static void factrory_parse_cmdline(char* value, size_t size) {
  value[0] = '\0';
  char cmdline[4096];
  memset(cmdline, 0, sizeof(cmdline));
  const int fd = open("/proc/cmdline", O_RDONLY);
  if (fd < 0) {
    LOGD("/proc/cmdline open error\n");
    return;
  }
  const ssize_t got = read(fd, cmdline, sizeof(cmdline) - 1);
  close(fd);
  if (got <= 0) {
    LOGD("cmdline modem=NULL\n");
    return;
  }
  LOGD("cmdline %s\n", cmdline);
  char* found = strstr(cmdline, "modem=");
  if (found == NULL) {
    LOGD("cmdline 'modem=' is not exist\n");
    return;
  }
  char* start = found + strlen("modem=");
  char* blank = strchr(start, ' ');
  if (blank != NULL) *blank = '\0';
  LOGD("cmdline len = %d, str=%s\n", (int)strlen(start), start);
  snprintf(value, size, "%s", start);
}

static void detect_modem_control(void) {
  LOGD("try to connect socket %s...\n", MODEM_CONTROL_SOCKET);
  for (;;) {
    for (;;) {
      control_fd =
          socket_local_client(MODEM_CONTROL_SOCKET, ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
      LOGD("connect socket %s control_fd=%d\n", MODEM_CONTROL_SOCKET, control_fd);
      if (control_fd >= 0) break;
      usleep(10 * 1000);
    }
    LOGD("connect socket %s success\n", MODEM_CONTROL_SOCKET);
    for (;;) {
      LOGD("Monioring modem state on socket %s...\n", MODEM_CONTROL_SOCKET);
      char buf[129];
      memset(buf, 0, sizeof(buf));
      ssize_t got;
      do {
        got = read(control_fd, buf, 128);
      } while (got < 0 && errno == EINTR);
      if (got <= 0) break;
      LOGD("read numRead=%d, buf=%s\n", (int)got, buf);
      if (strstr(buf, "Modem Alive") != NULL) {
        close(control_fd);
        control_fd = -1;
        return;
      }
    }
    close(control_fd);
    control_fd = -1;
  }
}

/* --- Feedback ports --- */

static void* test_channel_init(void* arg) {
  pthread_detach(pthread_self());
  const int fd = *(int*)arg;
  char buf[2048];
  for (;;) {
    memset(buf, 0, sizeof(buf));
    if (read(fd, buf, sizeof(buf)) <= 0) {
      LOGE("vazuvez [fp:%d] read stty_lte0 length error[%d][%s][%d]\n", fd, ERRNO_LINE);
      sleep(1);
    }
  }
  return NULL;
}

static void test_tel_init(void) {
  char value[PROPERTY_VALUE_MAX];
  property_get("persist.modem.l.enable", value, "not_find");
  const int lte = strcmp(value, "1") == 0;
  const char* ports[2] = {lte ? "/dev/stty_lte0" : "/dev/stty_w0",
                          lte ? "/dev/stty_lte3" : "/dev/stty_w3"};
  for (int i = 0; i < 2; i++) {
    LOGD("n=%d tel_autofeedback_port[%d] =%s\n", 2, i, ports[i]);
    feedback_fds[i] = open(ports[i], O_RDWR);
    if (feedback_fds[i] < 0) {
      LOGE("open readback channel %d faild[%d][%s][%d]\n", i, ERRNO_LINE);
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, test_channel_init, &feedback_fds[i]) != 0) {
      LOGE("vazuvez read %s thread start failed.[%d][%s][%d]\n", ports[i], ERRNO_LINE);
    }
  }
}

/* --- Leaving the program --- */

static int phone_reboot(void) {
  LOGD("==== phone_reboot enter ====\n\n");
  sync();
  android_reboot(ANDROID_RB_RESTART2, 0, "normal");
  return 0;
}

static int show_phone_poweroff(void) {
  LOGD("==== show_phone_reboot enter ====\n\n");
  sync();
  android_reboot(ANDROID_RB_POWEROFF, 0, NULL);
  return 0;
}

/* The recovery command holds what the recovery runs as root: only its owner may write it. */
static int phone_shutdown(void) {
  const time_t start = time(NULL);
  if (mkdir(RECOVERY_FOLDER, 0777) != 0 && errno != EEXIST) {
    LOGE("mkdir " RECOVERY_FOLDER " failed.[%d][%s][%d]\n", ERRNO_LINE);
  }
  const int fd = open(RECOVERY_COMMAND, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    LOGE("open " RECOVERY_COMMAND " failed[%d][%s][%d]\n", ERRNO_LINE);
    return -1;
  }
  if (fchmod(fd, 0600) != 0) LOGE("chmod " RECOVERY_COMMAND " failed[%d][%s][%d]\n", ERRNO_LINE);
  static const char arguments[] = "--wipe_data\n--locale=en_US\n--reason=wipe_data_via_recovery\n";
  if (write(fd, arguments, sizeof(arguments) - 1) != (ssize_t)(sizeof(arguments) - 1)) {
    LOGE("write " RECOVERY_COMMAND " failed[%d][%s][%d]\n", ERRNO_LINE);
  }
  sync();
  close(fd);
  LOGD("vazuvez select menu = <%s> consume time = %d\n", "< Factory Reset",
       (int)(time(NULL) - start));
  usleep(200 * 1000);
  android_reboot(ANDROID_RB_RESTART2, 0, "recovery");
  return 0;
}

/* --- Root menu --- */

static void show_root_menu(void) {
  const char* heading = "* Halvenor Factory Test ";
  const char* lines[ROOT_ITEMS + 1];
  for (int i = 0; i < ROOT_ITEMS; i++) lines[i] = root_items[i].title;
  lines[ROOT_ITEMS] = NULL;
  int chosen = -1;
  int total = 0;
  for (;;) {
    chosen = ui_show_menu(heading, lines, 1, chosen, ROOT_ITEMS);
    LOGD("vazuvez chosen_item = %d\n", chosen);
    if (chosen >= 0 && chosen < ROOT_ITEMS && root_items[chosen].handler != NULL) {
      LOGD("vazuvez select menu = <%s>\n", root_items[chosen].title);
      const time_t start = time(NULL);
      root_items[chosen].handler();
      const int spent = (int)(time(NULL) - start);
      total += spent;
      LOGD("vazuvez select menu = <%s> consume time = %d\n", root_items[chosen].title, spent);
      LOGD("vazuvez select menu = <%s> total time consume = %d\n", heading, total);
    }
    LOGD("vazuvez chosen_item = %d,text_tp_rows=%d\n", chosen, text_tp_rows);
    menu_change = chosen < text_tp_rows ? 0 : 2;
  }
}

int main(void) {
  LOGD("==== factory test start ====\n");
  pthread_t thread;
  if (pthread_create(&thread, NULL, test_printlog_thread, NULL) != 0) {
    LOGE("vazuvez test_printlog_thread start failed.[%d][%s][%d]\n", ERRNO_LINE);
  }
  char modem_mode[4096];
  factrory_parse_cmdline(modem_mode, sizeof(modem_mode));
  if (strcmp(modem_mode, "shutdown") == 0) detect_modem_control();
  if (pthread_create(&thread, NULL, modem_init_func, NULL) != 0) {
    LOGE("vazuvez create modem_init_func thread failed.[%d][%s][%d]\n", ERRNO_LINE);
  }
  LOGD("vazuvez start ui_init!!\n");
  ui_init();
  ui_redraw();
  test_tel_init();
  parse_config();
  test_result_mkdir();
  read_bin();
  ui_set_text_visible(1);
  show_root_menu();
  return 0;
}
