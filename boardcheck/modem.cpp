// AT exchanges on the modem ports, the modem set-up thread and the response tokenizer.
#include "boardcheck/modem.h"

#include <ctype.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cutils/properties.h>

#include "boardcheck/factory_log.h"

#define LINE_BUFFER_BYTES 2048
#define DEFAULT_AT_TIMEOUT 5

int modem_fds[MODEM_PORTS_MAX] = {-1, -1};
std::atomic<int> modem_port_count;
std::atomic<int> modem_ready;
pthread_mutex_t modem_mutex = PTHREAD_MUTEX_INITIALIZER;
char modem_version_text[1024];
char modem_cali_text[3][1024];
char modem_imei[MODEM_PORTS_MAX][128];

/* One exchange at a time, whichever thread sends: the commands of two would interleave. */
static pthread_mutex_t line_mutex = PTHREAD_MUTEX_INITIALIZER;

/* What one exchange has read from its port and not yet returned as a line. Each exchange has
   its own, so nothing read on one port, or after an answer's end, is taken for another answer. */
struct at_reader {
  int fd;
  struct timespec deadline;  // CLOCK_MONOTONIC: every read of the exchange ends by then
  char buffer[LINE_BUFFER_BYTES];
  int start;
  int end;
  int before_end;  // bytes up to here came before the command was sent
};

static struct timespec at_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

static int at_before(struct timespec a, struct timespec b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

/* Waits until the port has bytes or the exchange's deadline passes: 1, 0 on time-out, -1. */
static int at_wait_readable(struct at_reader* reader) {
  for (;;) {
    const struct timespec now = at_now();
    long long left_us = (long long)(reader->deadline.tv_sec - now.tv_sec) * 1000000 +
                        (reader->deadline.tv_nsec - now.tv_nsec) / 1000;
    // Past the deadline the exchange ends, though the port has more: a modem that never stops
    // sending would keep a zero-time wait ready for ever.
    if (left_us <= 0) return 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(reader->fd, &readable);
    struct timeval wait = {(time_t)(left_us / 1000000), (suseconds_t)(left_us % 1000000)};
    const int ready = select(reader->fd + 1, &readable, NULL, NULL, &wait);
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    if (errno != EINTR && errno != EAGAIN) return -1;
    LOGE("vazuvez select err [%d][%s][%d]\n", ERRNO_LINE);
  }
}

/* The next whole line the reader holds (NUL-terminated, in the reader), or NULL. `before` tells
   whether the line began before the command was sent. */
static char* at_take_line(struct at_reader* reader, int* before) {
  static char prompt[] = "> ";
  char* const line_buffer = reader->buffer;
  while (reader->start < reader->end &&
         (line_buffer[reader->start] == '\r' || line_buffer[reader->start] == '\n')) {
    reader->start++;
  }
  *before = reader->start < reader->before_end;
  if (reader->end - reader->start >= 2 && line_buffer[reader->start] == '>' &&
      line_buffer[reader->start + 1] == ' ') {
    reader->start += 2;
    return prompt;
  }
  for (int i = reader->start; i < reader->end; i++) {
    if (line_buffer[i] == '\r' || line_buffer[i] == '\n') {
      line_buffer[i] = '\0';
      char* line = line_buffer + reader->start;
      reader->start = i + 1;
      return line;
    }
  }
  if (reader->start > 0) {
    memmove(line_buffer, line_buffer + reader->start, (size_t)(reader->end - reader->start));
    reader->end -= reader->start;
    reader->before_end =
        reader->before_end > reader->start ? reader->before_end - reader->start : 0;
    reader->start = 0;
  }
  if (reader->end >= LINE_BUFFER_BYTES - 1) {  // no line end in a full buffer
    reader->end = 0;
    reader->before_end = 0;
  }
  return NULL;
}

/* Reads up to `most` bytes into the free space: the count read, 0 at the port's end, -1. */
static int at_fill(struct at_reader* reader, int most) {
  const int room = LINE_BUFFER_BYTES - 1 - reader->end;
  ssize_t got;
  do {
    got = read(reader->fd, reader->buffer + reader->end, (size_t)(most < room ? most : room));
  } while (got < 0 && errno == EINTR);
  if (got > 0) reader->end += (int)got;
  return (int)got;
}

/* Next response line, or NULL on a read failure, the port's end or the deadline: half an answer
   then silence ends the exchange as no answer does. */
static char* at_read_line(struct at_reader* reader, int* before) {
  for (;;) {
    char* line = at_take_line(reader, before);
    if (line != NULL) return line;
    const int ready = at_wait_readable(reader);
    if (ready == 0) LOGD("vazuvez select time out\n");
    if (ready <= 0) return NULL;
    if (at_fill(reader, LINE_BUFFER_BYTES) <= 0) return NULL;
  }
}

static int at_final_result(const char* line, int* failed) {
  *failed = strstr(line, "ERROR") != NULL;
  return *failed || strstr(line, "OK") != NULL;
}

/* Reads what the port holds before the command goes out. None of it is the command's answer
   (a late answer, an unsolicited report, a repeat), but its final results are those the port
   owes: the owed count that is left. Only the bytes there now are read, so a modem that keeps
   sending cannot hold the command back; a line cut at their end still counts as before. */
static int at_read_before(struct at_reader* reader, int owed) {
  int pending = 0;
  if (ioctl(reader->fd, FIONREAD, &pending) != 0) pending = 0;
  for (;;) {
    int before;
    const char* line;
    while ((line = at_take_line(reader, &before)) != NULL) {
      int failed;
      if (at_final_result(line, &failed) && owed > 0) owed--;
      LOGD("vazuvez [fd:%d] dropped before the command: %s\n", reader->fd, line);
    }
    if (pending <= 0) break;
    const int got = at_fill(reader, pending);
    if (got <= 0) break;
    pending -= got;
  }
  reader->before_end = reader->end;
  return owed;
}

/* What the channel keeps of a port between exchanges. A port whose exchange ended at its deadline
   with no final result owes that result: the modem answers its commands in order, so the next
   final result it sends may be the old command's. The debt lapses once the old answer is as late
   again as its own limit. The last answer taken tells a repeat of it from the next command's. */
struct at_port {
  int fd;
  int results;       // final results owed, one per exchange that gave up
  char command[32];  // the last command that gave up, cut to fit
  struct timespec until;
  int answered;               // an exchange took an answer: the fields below are its
  char answered_command[32];  // cut to fit
  int answer_failed;          // the answer was a failure: its final result is the text below
  int answer_length;
  unsigned answer_hash;
};
#define AT_PORTS_MAX 8
static struct at_port at_ports[AT_PORTS_MAX];  // guarded by line_mutex
static int at_port_count;                      // guarded by line_mutex

static struct at_port* at_find_port(int fd) {
  for (int i = 0; i < at_port_count; i++) {
    if (at_ports[i].fd == fd) return &at_ports[i];
  }
  return NULL;
}

static struct at_port* at_port_of(int fd) {
  struct at_port* port = at_find_port(fd);
  if (port != NULL) return port;
  if (at_port_count == AT_PORTS_MAX) at_port_count--;
  port = &at_ports[at_port_count++];
  memset(port, 0, sizeof(*port));
  port->fd = fd;
  return port;
}

/* Takes the port's debt away: the final results it owes, 0 once lapsed; whether the last
   command that gave up was `cmd`, and when the debt lapses. */
static int at_take_debt(int fd, const char* cmd, int* same_command, struct timespec* until) {
  *same_command = 0;
  struct at_port* port = at_find_port(fd);
  if (port == NULL || port->results == 0) return 0;
  const int owed = at_before(at_now(), port->until) ? port->results : 0;
  *same_command = strncmp(port->command, cmd, sizeof(port->command) - 1) == 0;
  *until = port->until;
  port->results = 0;
  return owed;
}

static void at_owe(int fd, const char* cmd, int results, int timeout) {
  struct at_port* port = at_port_of(fd);
  port->results = results;
  snprintf(port->command, sizeof(port->command), "%s", cmd);
  port->until = at_now();
  port->until.tv_sec += timeout;
}

#define AT_HASH_START 2166136261u  // FNV-1a

static unsigned at_hash_more(unsigned hash, const char* text, int length) {
  for (int i = 0; i < length; i++) hash = (hash ^ (unsigned char)text[i]) * 16777619u;
  return hash;
}

static unsigned at_hash(const char* text, int length) {
  return at_hash_more(AT_HASH_START, text, length);
}

/* An answer: the text taken, or the final result of a failure. */
static void at_remember_answer(int fd, const char* cmd, int failed, const char* text, int length) {
  struct at_port* port = at_port_of(fd);
  port->answered = 1;
  snprintf(port->answered_command, sizeof(port->answered_command), "%s", cmd);
  port->answer_failed = failed;
  port->answer_length = length;
  port->answer_hash = at_hash(text, length);
}

/* Whether the answer is what the port last answered to another command: a repeat of that. */
static int at_repeats_hashed(int fd, const char* cmd, int failed, unsigned hash, int length) {
  const struct at_port* port = at_find_port(fd);
  return port != NULL && port->answered &&
         strncmp(port->answered_command, cmd, sizeof(port->answered_command) - 1) != 0 &&
         port->answer_failed == failed && port->answer_length == length &&
         port->answer_hash == hash;
}

static int at_repeats_last_answer(int fd, const char* cmd, int failed, const char* text,
                                  int length) {
  return at_repeats_hashed(fd, cmd, failed, at_hash(text, length), length);
}

void modem_port_opened(int fd) {
  pthread_mutex_lock(&line_mutex);
  struct at_port* port = at_find_port(fd);
  if (port != NULL) *port = at_ports[--at_port_count];
  pthread_mutex_unlock(&line_mutex);
}

/* What a command's answer can hold. An extended command ("AT+NAME...") answers in lines that
   start "+NAME:"; a read ("AT+NAME?", or a query given its prefix) answers in one such line; the
   version, calibration and IMEI commands in lines of any text; the items' other commands only
   with a final result. A "+NAME:" (or "^NAME:") line of another name is an unsolicited result
   code (or an older command's line), never this command's; so is a call's result. */
enum at_kind {
  AT_FINAL_ONLY,
  AT_TEXT,  // its answer is text: a copy of the last one may be an older answer
  AT_READ,
  AT_ANY,  // a command of no known answer, whose caller takes its text: any line is of it
};

static const struct {
  const char* command;  // ending in '=' or "ATD": the start of the command
  enum at_kind kind;
} at_known_answers[] = {
    {"AT", AT_FINAL_ONLY},          {"ATH", AT_FINAL_ONLY},      {"ATD", AT_FINAL_ONLY},
    {"AT+SMMSWAP=", AT_FINAL_ONLY}, {"AT+SFUN=", AT_FINAL_ONLY}, {"AT+SPVLOOP=", AT_FINAL_ONLY},
    {"AT+SSAM=", AT_FINAL_ONLY},    {"AT+CGMR", AT_TEXT},        {"AT+SGMR=", AT_TEXT},
    {"AT+CGSN", AT_TEXT},           {"AT+EUICC?", AT_READ},      {"AT+CREG?", AT_READ},
};

struct at_shape {
  enum at_kind kind;
  char own[32];      // the prefix of this command's lines; empty when it has none
  int registration;  // a registration read: the reports share its prefix
  int dial;          // ATD: a call's result ("NO CARRIER") may end its answer
};

/* What one line can be for the command. */
enum at_line { AT_LINE_OWN, AT_LINE_STRAY_TEXT, AT_LINE_UNSOLICITED };

static int at_code_length(const char* line) {
  if (line[0] != '+' && line[0] != '^') return 0;  // "^NAME:": a vendor's own result codes
  int i = 1;
  while (isalnum((unsigned char)line[i])) i++;
  return i > 1 && line[i] == ':' ? i + 1 : 0;
}

static enum at_kind at_kind_of(const char* cmd, const char* prefix, const char* out, int extended) {
  if (prefix != NULL) return AT_READ;
  for (const auto& known : at_known_answers) {
    const size_t length = strlen(known.command);
    const int start_only = known.command[length - 1] == '=' || strcmp(known.command, "ATD") == 0;
    if (start_only ? strncmp(cmd, known.command, length) == 0 : strcmp(cmd, known.command) == 0) {
      return known.kind;
    }
  }
  if (extended && cmd[strlen(cmd) - 1] == '?') return AT_READ;
  return out != NULL ? AT_ANY : AT_FINAL_ONLY;
}

static void at_shape_of(const char* cmd, const char* prefix, const char* out,
                        struct at_shape* shape) {
  shape->own[0] = '\0';
  if (strncmp(cmd, "AT+", 3) == 0) {
    const size_t name = strcspn(cmd + 2, "=?");
    snprintf(shape->own, sizeof(shape->own), "%.*s:", (int)name, cmd + 2);
  }
  shape->kind = at_kind_of(cmd, prefix, out, shape->own[0] != '\0');
  if (prefix != NULL) snprintf(shape->own, sizeof(shape->own), "%s", prefix);
  shape->dial = strncmp(cmd, "ATD", 3) == 0;
  shape->registration = shape->kind == AT_READ &&
                        (strcmp(shape->own, "+CREG:") == 0 || strcmp(shape->own, "+CGREG:") == 0 ||
                         strcmp(shape->own, "+CEREG:") == 0);
}

/* A registration read answers "<mode>,<state>..."; a registration report gives the state alone,
   or with the quoted area and cell after it. */
static int at_registration_answer(const char* fields) {
  char* end;
  strtol(fields, &end, 10);
  if (end == fields) return 0;
  while (*end == ' ') end++;
  if (*end != ',') return 0;
  const char* state = end + 1;
  strtol(state, &end, 10);
  return end != state && (*end == '\0' || *end == ',');
}

/* The results of a call ("RING" as it comes, the others as it fails or ends): no text of an
   answer, and a result of the dial command itself. */
static int at_call_result(const char* line) {
  static const char* const results[] = {"RING", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"};
  for (const char* result : results) {
    if (strcmp(line, result) == 0) return 1;
  }
  return 0;
}

static enum at_line at_classify(const struct at_shape* shape, const char* line) {
  const size_t own = strlen(shape->own);
  if (own > 0 && strncmp(line, shape->own, own) == 0) {
    if (shape->registration && !at_registration_answer(line + own)) return AT_LINE_UNSOLICITED;
    return AT_LINE_OWN;
  }
  if (at_code_length(line) > 0 || at_call_result(line)) return AT_LINE_UNSOLICITED;
  if (shape->kind == AT_TEXT || shape->kind == AT_ANY) return AT_LINE_OWN;
  // Text no final-result command answers: an older answer's. A read's answer is its line alone.
  return shape->kind == AT_FINAL_ONLY ? AT_LINE_STRAY_TEXT : AT_LINE_UNSOLICITED;
}

/* The answer an exchange gathers: its own lines, the first only for a read. */
struct at_answer {
  int copied;
  int answered;    // a line of its own has come
  int overflowed;  // the answer is longer than `out`
  // Text no answer of this command holds came before the final result: its lines joined, hashed.
  int stray_length;
  unsigned stray_hash;
};

static void at_gather(struct at_answer* answer, const struct at_shape* shape, const char* line,
                      char* out, int size) {
  if (shape->kind == AT_READ && answer->answered) return;
  answer->answered = 1;
  if (out == NULL || answer->overflowed) return;
  const int length = (int)strlen(line);
  if (answer->copied + length > size) {
    LOGD("vazuvez  recv too many word, (%d) > (%d)\n\n", answer->copied + length, size);
    answer->overflowed = 1;
    return;
  }
  memcpy(out + answer->copied, line, (size_t)length);
  answer->copied += length;
}

static int at_result(const struct at_answer* answer, int failed, const struct at_shape* shape) {
  return failed || answer->overflowed || (shape->kind == AT_READ && !answer->answered)
             ? -1
             : answer->copied;
}

/* Whether a final result ends this command's answer, given what came before it. AT_MAYBE: a
   failure, a text answer, or the text before the bare final result of a command that answers
   with one alone, that repeats what the port last answered to another command (an empty one
   after a bare final result too); it is a repeat of that answer unless nothing else comes. An
   empty answer after a text is taken (a good modem answers a band never calibrated with
   nothing), and so is text of another kind before a bare final result (a modem's own report).
   AT_NOT: a read's OK with no line of its own. */
enum at_fit { AT_FITS, AT_MAYBE, AT_NOT };

static enum at_fit at_fit_of(const struct at_answer* answer, const char* failure,
                             const struct at_shape* shape, int fd, const char* cmd,
                             const char* out) {
  if (failure != NULL) {
    return at_repeats_last_answer(fd, cmd, 1, failure, (int)strlen(failure)) ? AT_MAYBE : AT_FITS;
  }
  switch (shape->kind) {
    case AT_READ:
      return answer->answered ? AT_FITS : AT_NOT;
    case AT_TEXT:
      if (answer->overflowed) return AT_FITS;
      return at_repeats_last_answer(fd, cmd, 0, out, answer->copied) ? AT_MAYBE : AT_FITS;
    case AT_ANY:
      return AT_FITS;
    case AT_FINAL_ONLY:
      break;
  }
  return answer->stray_length > 0 &&
                 at_repeats_hashed(fd, cmd, 0, answer->stray_hash, answer->stray_length)
             ? AT_MAYBE
             : AT_FITS;
}

/* One exchange. What the port held before the command was sent is never its answer, nor is a
   line the command's answer cannot hold (an unsolicited report). While the port owes final
   results, the final results that come are the old commands' (the modem answers in order) and
   what came before each is dropped. A modem that cut an old answer or dropped the old command
   never sends the result owed, and answers this command in its place: so when the result that
   paid the last of the debt is followed by no line of this command's answer until the debt lapses
   (or this exchange's deadline), it was this command's own. That is believed where the answer
   says so: a final result alone was asked for, a line of the read's prefix came, or the old
   command was this one. Otherwise the exchange fails and owes its own result. A final result
   that may end a repeat of an earlier answer is this command's only if nothing better comes by
   the deadline. An answer too long for `out` is read to its final result and fails. */
static int at_exchange_locked(int fd, const char* cmd, const char* prefix, char* out, int size,
                              int timeout) {
  if (cmd == NULL || fd < 0) {
    LOGE("error param[%d][%s][%d]\n", ERRNO_LINE);
    return -1;
  }
  if (timeout < 1) timeout = DEFAULT_AT_TIMEOUT;
  struct at_shape shape;
  at_shape_of(cmd, prefix, out, &shape);
  int same_command;
  struct timespec lapse = {0, 0};
  struct at_reader reader;
  reader.fd = fd;
  reader.start = reader.end = reader.before_end = 0;
  int owed = at_read_before(&reader, at_take_debt(fd, cmd, &same_command, &lapse));
  LOGD("[fd:%d] >>>> at_cmd: %s\n", fd, cmd);
  const int cmd_len = (int)strlen(cmd);
  const ssize_t ret = write(fd, cmd, (size_t)cmd_len);
  if (ret != cmd_len) {
    LOGE("vazuvez write err, ret=%d, cmd_len=%d\n[%d][%s][%d]\n", (int)ret, cmd_len, ERRNO_LINE);
    return -1;
  }
  if (write(fd, "\r", 1) != 1) return -1;
  struct timespec deadline = at_now();
  deadline.tv_sec += timeout;
  at_answer answer = {};
  /* An answer that may be this command's, returned when no line of an answer of its own comes
     after it by `fallback_until`; its text stays in `out` until such a line. */
  int fallback = 0;
  int fallback_result = -1;
  char fallback_failure[64] = "";  // the final result of a fallback that failed, cut to fit
  struct timespec fallback_until = deadline;
  for (;;) {
    const int settling = fallback && at_before(fallback_until, deadline);
    reader.deadline = fallback ? fallback_until : deadline;
    int before;
    const char* line = at_read_line(&reader, &before);
    if (line == NULL) {
      if (at_before(at_now(), reader.deadline)) return -1;  // the port failed or ended
      int pending = 0;
      if (settling && ioctl(fd, FIONREAD, &pending) == 0 && pending > 0) {
        fallback_until = deadline;  // more came as the debt lapsed: read it within the deadline
        continue;
      }
      if (fallback) {
        if (fallback_failure[0] != '\0') {
          at_remember_answer(fd, cmd, 1, fallback_failure, (int)strlen(fallback_failure));
        } else if (fallback_result >= 0) {
          at_remember_answer(fd, cmd, 0, out, fallback_result);
        }
        return fallback_result;
      }
      at_owe(fd, cmd, owed + 1, timeout);
      return -1;
    }
    LOGD("vazuvez %s [fd:%d] <<<< at_rsp: %s\n", cmd, fd, line);
    int failed;
    int final_result = at_final_result(line, &failed);
    if (before) {
      if (final_result && owed > 0) owed--;
      continue;
    }
    if (!final_result && shape.dial && strcmp(line, "RING") != 0 && at_call_result(line)) {
      final_result = failed = 1;  // the call failed: the dial's answer
    }
    /* A modem with echo on (ATE1) sends the command back before its answer: what came before
       the echo was the old command's. */
    if (strcmp(line, cmd) == 0) {
      owed = 0;
      fallback = 0;
      answer = at_answer{};
      continue;
    }
    if (!final_result) {
      switch (at_classify(&shape, line)) {
        case AT_LINE_OWN:
          fallback = 0;  // the answer goes on after the result taken: that was an older one
          at_gather(&answer, &shape, line, out, size);
          break;
        case AT_LINE_STRAY_TEXT:
          if (answer.stray_length == 0) answer.stray_hash = AT_HASH_START;
          answer.stray_hash = at_hash_more(answer.stray_hash, line, (int)strlen(line));
          answer.stray_length += (int)strlen(line);
          break;
        case AT_LINE_UNSOLICITED:
          LOGD("vazuvez [fd:%d] no line of the answer to %s: %s\n", fd, cmd, line);
          break;
      }
      continue;
    }
    const enum at_fit fit = at_fit_of(&answer, failed ? line : NULL, &shape, fd, cmd, out);
    const int result = at_result(&answer, failed, &shape);
    if (owed > 0) {
      LOGD("vazuvez [fd:%d] took %s for the answer of the command before\n", fd, line);
      owed--;
      if (owed == 0 && fit == AT_FITS &&
          (shape.kind == AT_FINAL_ONLY || shape.kind == AT_READ || same_command)) {
        fallback = 1;
        fallback_result = result;
        snprintf(fallback_failure, sizeof(fallback_failure), "%s", failed ? line : "");
        fallback_until = lapse;
      }
    } else if (fit == AT_FITS) {
      if (failed) {
        at_remember_answer(fd, cmd, 1, line, (int)strlen(line));
      } else if (result >= 0) {
        at_remember_answer(fd, cmd, 0, out, result);
      }
      return result;
    } else if (fit == AT_MAYBE && !fallback) {
      LOGD("vazuvez [fd:%d] %s may end an earlier answer: waiting for another\n", fd, line);
      fallback = 1;
      fallback_result = result;
      snprintf(fallback_failure, sizeof(fallback_failure), "%s", failed ? line : "");
      fallback_until = deadline;
    }
    answer = at_answer{};
  }
}

static int at_exchange(int fd, const char* cmd, const char* prefix, char* out, int size,
                       int timeout) {
  pthread_mutex_lock(&line_mutex);
  const int result = at_exchange_locked(fd, cmd, prefix, out, size, timeout);
  pthread_mutex_unlock(&line_mutex);
  return result;
}

int modem_query_at(int fd, const char* cmd, const char* prefix, char* out, int size, int timeout) {
  if (fd < 0 && modem_port_count > 0) fd = modem_fds[0];
  return at_exchange(fd, cmd, prefix, out, size, timeout);
}

int modem_send_at(int fd, const char* cmd, char* out, int size, int timeout) {
  return modem_query_at(fd, cmd, NULL, out, size, timeout);
}

int tel_send_at(int fd, const char* cmd, char* out, int size, int timeout) {
  return at_exchange(fd, cmd, NULL, out, size, timeout);
}

/* --- Tokenizer --- */

int at_skip_prefix(char** cursor) {
  char* colon = strchr(*cursor, ':');
  if (colon == NULL) return -1;
  *cursor = colon + 1;
  return 0;
}

int at_next_line(char** cursor) {
  char* newline = strchr(*cursor, '\n');
  if (newline == NULL) return -1;
  *cursor = newline + 1;
  return 0;
}

int at_next_int_base(char** cursor, int* value, int base, int is_unsigned) {
  char* p = *cursor;
  while (*p != '\0' && (isspace((unsigned char)*p) || *p == ',')) p++;
  char* end = p;
  if (is_unsigned) {
    *value = (int)strtoul(p, &end, base);
  } else {
    *value = (int)strtol(p, &end, base);
  }
  if (end == p) return -1;
  if (*end == ',') end++;
  *cursor = end;
  return 0;
}

int at_next_int(char** cursor, int* value) { return at_next_int_base(cursor, value, 10, 0); }

int at_next_token(char** cursor, char** token) {
  char* p = *cursor;
  while (*p == ' ') p++;
  if (*p == '\0') return -1;
  if (*p == '"') {
    p++;
    char* close = strchr(p, '"');
    if (close == NULL) return -1;
    *close = '\0';
    *token = p;
    p = close + 1;
    if (*p == ',') p++;
  } else {
    *token = p;
    char* comma = strchr(p, ',');
    if (comma != NULL) {
      *comma = '\0';
      p = comma + 1;
    } else {
      p += strlen(p);
    }
  }
  *cursor = p;
  return 0;
}

/* --- Set-up --- */

static int lte_modem(void) {
  char value[PROPERTY_VALUE_MAX];
  property_get("persist.modem.l.enable", value, "not_find");
  return strcmp(value, "1") == 0;
}

static int send_into(int port, const char* cmd, char* out, int size) {
  const int length = modem_send_at(modem_fds[port], cmd, out, size - 1, 0);
  if (length < 0) return -1;
  out[length] = '\0';
  return length;
}

static int cali_into(const char* cmd, char* out, int size) {
  const int length = send_into(0, cmd, out, size - 3);
  if (length < 0) return -1;
  strcat(out, "BIT");
  return length;
}

void* modem_init_func(void*) {
  pthread_detach(pthread_self());
  const int lte = lte_modem();
  const char* count_property = lte ? "ro.modem.l.count" : "ro.modem.w.count";
  const char* ports[MODEM_PORTS_MAX] = {lte ? "/dev/stty_lte1" : "/dev/stty_w1",
                                        lte ? "/dev/stty_lte4" : "/dev/stty_w4"};
  char value[PROPERTY_VALUE_MAX];
  property_get(count_property, value, "0");
  const int count = atoi(value);
  LOGD("vazuvez get %s = %d\n", count_property, count);
  if (count != 1 && count != 2) return NULL;
  for (int i = 0; i < count; i++) {
    for (;;) {
      const int fd = open(ports[i], O_RDWR);
      LOGD("open %s = %d\n", ports[i], fd);
      if (fd >= 1) {
        modem_port_opened(fd);
        modem_fds[i] = fd;
        break;
      }
      if (fd == 0) close(fd);
      usleep(1000);
    }
  }
  pthread_mutex_lock(&modem_mutex);
  modem_port_count = count;
  char scratch[64];
  int length;
  if (send_into(0, "AT", scratch, sizeof(scratch)) < 0) goto done;
  if (count == 2 && send_into(0, "AT+SMMSWAP=0", scratch, sizeof(scratch)) < 0) goto done;
  length = send_into(0, "AT+CGMR", modem_version_text, sizeof(modem_version_text));
  if (length < 0) goto done;
  LOGD("get modem version[%d]: %s\n", length, modem_version_text);
  length = cali_into("AT+SGMR=1,0,3,0", modem_cali_text[0], sizeof(modem_cali_text[0]));
  if (length < 0) goto done;
  LOGD("get cali info[%d]: %s\n", length, modem_cali_text[0]);
  length = cali_into("AT+SGMR=1,0,3,1", modem_cali_text[1], sizeof(modem_cali_text[1]));
  if (length < 0) goto done;
  LOGD("get cali info1[%d]: %s\n", length, modem_cali_text[1]);
  if (lte) {
    length = cali_into("AT+SGMR=1,0,3,3", modem_cali_text[2], sizeof(modem_cali_text[2]));
    if (length < 0) goto done;
    LOGD("get cali info2[%d]: %s\n", length, modem_cali_text[2]);
  }
  length = send_into(0, "AT+CGSN", modem_imei[0], sizeof(modem_imei[0]));
  if (length < 0) goto done;
  LOGD("get imei[%d]: %s\n", length, modem_imei[0]);
  if (count == 2) {
    length = send_into(1, "AT+CGSN", modem_imei[1], sizeof(modem_imei[1]));
    if (length < 0) goto done;
    LOGD("get imei[%d]: %s\n", length, modem_imei[1]);
  }
  if (!lte) {
    for (int i = 0; i < count; i++) {
      if (modem_send_at(modem_fds[i], "AT+SFUN=2", NULL, 0, 10) < 0) {
        LOGD("AT+SFUN=2 open sim card %d failed\n", i);
      }
    }
  }
  modem_ready = 1;
done:
  pthread_mutex_unlock(&modem_mutex);
  return NULL;
}

const char* modem_version(void) { return modem_version_text; }
const char* modem_cali_info(void) { return modem_cali_text[0]; }
