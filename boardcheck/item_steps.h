/* Steps that many test items share: short waits, the soft-button states an item's thread
 * switches between while the operator's prompt is open, and the "Start"-only prompt. */
#pragma once

void item_wait_ms(int ms);

/* Hides PASS (the pass-hidden flag) and draws only FAIL; or clears it and draws both. */
void item_show_fail_only(void);
void item_show_pass_fail(void);

/* Prompts with only a middle "Start" button until an answer other than pass; the answer
 * (4 for Start). */
int item_wait_start(void);
