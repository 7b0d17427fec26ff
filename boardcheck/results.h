/* Test tables, the automatic suites, single-item menus, reports, and the two result files of
 * 64 four-byte records {marker, id, enabled, result} with their in-memory tables. */
#pragma once

#include "boardcheck/items.h"

#define PCBA_RESULT_FILE "/productinfo/PCBAtest.txt"
#define PHONE_RESULT_FILE "/productinfo/wholephonetest.txt"
#define RESULT_RECORDS 64
#define RESULT_FILE_BYTES 256

struct test_item {
  int id;
  const char* title;
  item_handler handler;
};

/* Suite mode: 1 board, 0 phone, 2 proposed; picks the result table results go to. */
extern unsigned char pcba_phone;

/* The result tables, images of their files. */
extern unsigned char pcba_results[RESULT_FILE_BYTES];
extern unsigned char phone_results[RESULT_FILE_BYTES];

/* Root entries. */
int PCBA_auto_all_test(void);
int auto_all_test(void);
int show_pcba_test_menu(void);
int show_phone_test_menu(void);
int show_suggestion_test_menu(void);
int show_phone_info_menu(void);
int show_pcba_test_result(void);
int show_phone_test_result(void);
int show_suggestion_test_result(void);

/* Runs the background checks and shows their results. */
void show_multi_test_result(void);

/* Records a handler's result (1 or 2) in the table of the current mode; in memory only. */
void save_result(int id, int result);

/* Result files: write one table, create missing files, load both at start-up. */
void write_bin(const char* path);
void test_result_mkdir(void);
void read_bin(void);
