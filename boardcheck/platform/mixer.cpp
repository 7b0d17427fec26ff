// No sound card on this machine: every mixer is absent.
#include <errno.h>
#include <stddef.h>
#include <tinyalsa/asoundlib.h>

struct mixer* mixer_open(unsigned int card) {
  (void)card;
  errno = ENODEV;
  return NULL;
}

void mixer_close(struct mixer* mixer) { (void)mixer; }

struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name) {
  (void)mixer;
  (void)name;
  return NULL;
}

int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int value) {
  (void)ctl;
  (void)id;
  (void)value;
  errno = ENODEV;
  return -1;
}
