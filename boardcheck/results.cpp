// Result tables and their files: recording, the overall verdict, creating and loading.
#include "boardcheck/results.h"

#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "boardcheck/config.h"
#include "boardcheck/factory_log.h"
#include "boardcheck/ui.h"

unsigned char pcba_phone;
unsigned char pcba_results[RESULT_FILE_BYTES];
unsigned char phone_results[RESULT_FILE_BYTES];

static pthread_mutex_t results_mutex = PTHREAD_MUTEX_INITIALIZER;

#define VERDICT_BYTE (RESULT_FILE_BYTES - 1)

void save_result(int id, int result) {
  if (result != RL_PASS && result != RL_FAIL) return;
  if (id < 0 || id >= RESULT_RECORDS) return;
  unsigned char* table = pcba_phone == 1 ? pcba_results : phone_results;
  table[id * 4 + 3] = (unsigned char)result;
  if (id == 25 || id == 26) pcba_results[id * 4 + 3] = (unsigned char)result;
}

/* Items that never decide the overall verdict: RTC, OTG, Tel and eMMC. */
static int counted_in_verdict(const unsigned char* record) {
  const int id = record[1];
  return record[2] == 1 && id != 24 && id != 25 && id != 26 && id != 45;
}

static void update_verdict(unsigned char* table) {
  int all_passed = 1;
  for (int i = 0; i < RESULT_RECORDS - 1; i++) {
    const unsigned char* record = table + i * 4;
    if (!counted_in_verdict(record)) continue;
    if (record[3] == RL_FAIL) {
      table[VERDICT_BYTE] = RL_FAIL;
      return;
    }
    if (record[3] != RL_PASS) all_passed = 0;
  }
  if (all_passed) table[VERDICT_BYTE] = RL_PASS;
}

void write_bin(const char* path) {
  const int fd = open(path, O_RDWR);
  if (fd < 0) {
    LOGE("vazuvez open %s failed.[%d][%s][%d]\n", path, ERRNO_LINE);
    return;
  }
  pthread_mutex_lock(&results_mutex);
  unsigned char* table = strcmp(path, PCBA_RESULT_FILE) == 0 ? pcba_results : phone_results;
  update_verdict(table);
  const ssize_t written = pwrite(fd, table, RESULT_FILE_BYTES, 0);
  if (written == RESULT_FILE_BYTES) {
    sync();
    LOGD("%s pcba_phone = %d,len = %d\n", path, pcba_phone, (int)written);
  } else {
    LOGE("write %s failed,len = %d[%d][%s][%d]\n", path, (int)written, ERRNO_LINE);
  }
  pthread_mutex_unlock(&results_mutex);
  close(fd);
}

static void create_result_file(const char* path, int board) {
  if (access(path, F_OK) == 0) return;
  const int fd = open(path, O_RDWR | O_CREAT, 0777);
  if (fd < 0) {
    LOGE("vazuvez,create %s failed.[%d][%s][%d]\n", path, ERRNO_LINE);
    return;
  }
  unsigned char table[RESULT_FILE_BYTES];
  for (int i = 0; i < RESULT_RECORDS; i++) {
    table[i * 4] = 1;
    table[i * 4 + 1] = (unsigned char)i;
    table[i * 4 + 2] = (unsigned char)((board && i == 0) ? 0 : item_enabled(i));
    table[i * 4 + 3] = 0;
  }
  const ssize_t written = write(fd, table, sizeof(table));
  if (written != (ssize_t)sizeof(table)) {
    LOGE("vazuvez write %s failed! write_len = %d.[%d][%s][%d]\n", path, (int)written, ERRNO_LINE);
  } else if (fsync(fd) != 0) {
    LOGE("vazuvez %s write_len = %d.[%d][%s][%d]\n", path, (int)written, ERRNO_LINE);
  }
  close(fd);
}

void test_result_mkdir(void) {
  if (chmod("/productinfo", 0777) != 0) {
    LOGE("vazuvez chmod /productinfo failed.[%d][%s][%d]\n", ERRNO_LINE);
    return;
  }
  create_result_file(PCBA_RESULT_FILE, 1);
  create_result_file(PHONE_RESULT_FILE, 0);
}

void read_bin(void) {
  const int phone_fd = open(PHONE_RESULT_FILE, O_RDWR);
  if (phone_fd < 0) {
    LOGE("vazuvez open %s failed[%d][%s][%d]\n", PHONE_RESULT_FILE, ERRNO_LINE);
    return;
  }
  pthread_mutex_lock(&results_mutex);
  ssize_t got = read(phone_fd, phone_results, RESULT_FILE_BYTES);
  if (got < 0) {
    LOGE("read %s failed,len = %d[%d][%s][%d]\n", PHONE_RESULT_FILE, (int)got, ERRNO_LINE);
  } else {
    const int pcba_fd = open(PCBA_RESULT_FILE, O_RDWR);
    if (pcba_fd < 0) {
      LOGE("vazuvez open %s failed.[%d][%s][%d]\n", PCBA_RESULT_FILE, ERRNO_LINE);
    } else {
      got = read(pcba_fd, pcba_results, RESULT_FILE_BYTES);
      if (got < 0) {
        LOGE("read %s failed, len = %d[%d][%s][%d]\n", PCBA_RESULT_FILE, (int)got, ERRNO_LINE);
      }
      close(pcba_fd);
    }
  }
  pthread_mutex_unlock(&results_mutex);
  close(phone_fd);
}
