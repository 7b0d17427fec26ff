/* Steps that many test items share: short waits, the soft-button states an item's thread
 * switches between while the operator's prompt is open, and the "Start"-only prompt. */
#pragma once

#include <semaphore.h>

void item_wait_ms(int ms);

/* Takes back what earlier posts left on a semaphore that lives for the whole run (a late
 * callback may still post), so each use starts from 0. */
void item_sem_drain(sem_t* sem);

/* Hides PASS (the pass-hidden flag) and draws only FAIL; or clears it and draws both. */
void item_show_fail_only(void);
void item_show_pass_fail(void);

/* Prompts with only a middle "Start" button until an answer other than pass; the answer
 * (4 for Start). */
int item_wait_start(void);

/* Loads the sensors module when no item has yet, showing "Sensor is Opening" on `row` meanwhile
 * (otherwise leaves that row empty). 0 with *row at the next free row, or -1 after showing
 * "Open Sensor Failed!!" for a second. */
int item_load_sensors(int* row);
