/* The text UI: menus of text lines paged and chosen with the volume and power keys or by touch,
 * three soft buttons at the bottom (pass, a middle action, fail), the key queue that the input
 * thread fills, and drawing helpers for the test items. */
#pragma once

#include <atomic>

/* Key codes of the program's own besides the Linux ones. */
#define KEY_VIR_PASS 105
#define KEY_VIR_FAIL 106
#define KEY_VIR_NEXT 107
#define KEY_WAIT_TIMEOUT 110

/* Answers of a test prompt. */
#define RL_NA 0
#define RL_PASS 1
#define RL_FAIL 2
#define RL_NEXT_PAGE 4
#define RL_STOP 5

/* Screen metrics computed by ui_init. */
extern int text_tp_rows;
extern int page_num;
extern int text_rows;
extern int text_cols;

/* Paging state, kept across calls so a menu comes back at its page. */
extern int page_shown;
extern int menu_change;

/* Test flags the items set. */
extern std::atomic<int> pass_hidden;
extern std::atomic<int> soft_buttons_off;
extern int pass_locked;

/* Sets up graphics and input, computes the metrics, starts the input thread. */
void ui_init(void);

/* Shows a menu; returns the absolute index of the chosen item or -1 on back (never on root). */
int ui_show_menu(const char* heading, const char* const* items, int root, int initial,
                 int item_count);
int ui_update_menu(int row, int item_count);

/* Draws the buttons whose labels are given and waits: 1 pass, 2 fail, 4 next, 5 stop, 0 back. */
int ui_handle_button(const char* pass, const char* next, const char* fail);
/* Draws the buttons and waits for one key: its code, or -1 when that key is not allowed. */
int ui_wait_button(const char* pass, const char* next, const char* fail);

/* A helper thread that answers a prompt with ui_push_key first takes the prompt count, then
 * waits until a prompt newer than that has emptied the queue, so its key is not lost. */
int ui_prompt_generation(void);
void ui_wait_prompt(int generation);

/* The key queue. */
int ui_wait_key(long* deadline);
void ui_push_key(int kind);
void ui_flush_keys(void);

int ui_text_visible(void);
void ui_set_text_visible(int visible);

/* Drawing helpers for test items; ui_print_text returns the next free text row. */
void ui_clear_screen(void);
void ui_show_title(const char* text);
void ui_draw_buttons(const char* pass, const char* next, const char* fail);
int ui_print_text(int row, int col, const char* text);
void ui_clear_rows(int row, int count);
void ui_fill_color(int r, int g, int b);
void ui_draw_line(int x1, int y1, int x2, int y2);
void ui_set_color(int code);
void ui_redraw(void);
int copy_after_char(const char* text, char c, char* out);

/* Colour codes of ui_set_color. */
#define CL_WHITE 0
#define CL_BLACK 1
#define CL_RED 2
#define CL_BLUE 3
#define CL_GREEN 4
#define CL_YELLOW 5
#define CL_SCREEN_BG 6
#define CL_TITLE_BG 8
#define CL_TITLE_FG 9
#define CL_MENU_HL_BG 10
#define CL_MENU_HL_FG 11
