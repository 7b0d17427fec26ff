/* The mixer calls of the sound library that hwprobe makes: a card's mixer, a control found by
 * name, and setting its value. This machine offers no sound card to them: opening a mixer fails
 * with ENODEV, as on a board whose card is missing. */
#pragma once

struct mixer;
struct mixer_ctl;

struct mixer* mixer_open(unsigned int card);
void mixer_close(struct mixer* mixer);
struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name);
int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int value);
