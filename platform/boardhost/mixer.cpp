// No sound card on this machine: every mixer and PCM device is absent.
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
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

unsigned int mixer_ctl_get_num_values(struct mixer_ctl* ctl) {
  (void)ctl;
  return 0;
}

/* A PCM device that never got ready, so that callers can ask why. */
struct pcm {
  char error[64];
};

struct pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags,
                     struct pcm_config* config) {
  (void)flags;
  (void)config;
  struct pcm* pcm = new struct pcm;
  snprintf(pcm->error, sizeof(pcm->error), "cannot open device (%u,%u): no sound card", card,
           device);
  return pcm;
}

int pcm_close(struct pcm* pcm) {
  delete pcm;
  return 0;
}

int pcm_is_ready(struct pcm* pcm) {
  (void)pcm;
  return 0;
}

const char* pcm_get_error(struct pcm* pcm) { return pcm != NULL ? pcm->error : ""; }
unsigned int pcm_get_buffer_size(struct pcm* pcm) {
  (void)pcm;
  return 0;
}
unsigned int pcm_frames_to_bytes(struct pcm* pcm, unsigned int frames) {
  (void)pcm;
  return frames * 4;
}

int pcm_read(struct pcm* pcm, void* data, unsigned int count) {
  (void)pcm;
  (void)data;
  (void)count;
  errno = ENODEV;
  return -1;
}

int pcm_write(struct pcm* pcm, const void* data, unsigned int count) {
  (void)pcm;
  (void)data;
  (void)count;
  errno = ENODEV;
  return -1;
}

struct pcm_params* pcm_params_get(unsigned int card, unsigned int device, unsigned int flags) {
  (void)card;
  (void)device;
  (void)flags;
  return NULL;
}

void pcm_params_free(struct pcm_params* params) { (void)params; }
unsigned int pcm_params_get_min(struct pcm_params* params, enum pcm_param param) {
  (void)params;
  (void)param;
  return 0;
}
unsigned int pcm_params_get_max(struct pcm_params* params, enum pcm_param param) {
  (void)params;
  (void)param;
  return 0;
}

int get_snd_card_number(const char* name) {
  (void)name;
  return -1;
}
