/* The modem's AT channel: set-up at start-up (version, calibration texts, IMEIs, SIM power),
 * the SIM test and background check, the phone information screen with MAC addresses,
 * production records and the chip id, and the vibrator switch. */
#pragma once

#include <atomic>
#include <pthread.h>

#define MODEM_PORTS_MAX 2

/* Modem facts, filled once by modem_init_func on its set-up thread and read by the items: the
 * count is published after the descriptors it counts, the ready flag after every fact. */
extern int modem_fds[MODEM_PORTS_MAX];
extern std::atomic<int> modem_port_count;
extern std::atomic<int> modem_ready;
extern pthread_mutex_t modem_mutex;
extern char modem_version_text[1024];
extern char modem_cali_text[3][1024];
extern char modem_imei[MODEM_PORTS_MAX][128];

/* One AT exchange: bytes of response copied into out (0 when out is NULL), or -1. A negative
 * fd means port 0. tel_send_at has no such fallback. A line the command's answer cannot hold (an
 * unsolicited result code: a "+NAME:" line of another name) is no part of it. */
int modem_send_at(int fd, const char* cmd, char* out, int size, int timeout);
int tel_send_at(int fd, const char* cmd, char* out, int size, int timeout);
/* An exchange whose answer is one line starting with `prefix` ("+EUICC:"): the first such line
 * of the command's own answer goes to out, other lines are no part of it, nor is anything that
 * came before the command was sent or belongs to an earlier command's answer; -1 without one. */
int modem_query_at(int fd, const char* cmd, const char* prefix, char* out, int size, int timeout);

/* A port opened on `fd`: it owes no answer of the port that had the descriptor before. */
void modem_port_opened(int fd);

/* Response tokenizer over a cursor into a response text. */
int at_skip_prefix(char** cursor);
int at_next_line(char** cursor);
int at_next_int(char** cursor, int* value);
int at_next_int_base(char** cursor, int* value, int base, int is_unsigned);
int at_next_token(char** cursor, char** token);

/* Thread body of the modem set-up. */
void* modem_init_func(void* unused);
const char* modem_version(void);
const char* modem_cali_info(void);

/* SIM item, SIM background check, phone information screen. */
int test_sim_start(void);
int test_sim_pretest(void);
int test_phone_info_show(void);

int enable_vibrator(int value);
void generate_bt_mac(unsigned char mac[6]);
void generate_wifi_mac(unsigned char mac[6]);
