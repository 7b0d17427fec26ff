/* The sound library's calls that hwprobe and sndcheck make: a card's mixer and its controls,
 * PCM devices with their limits, and the card lookup by name. This machine offers no sound card
 * to them: lookups fail and devices never get ready, as on a board whose card is missing. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct mixer;
struct mixer_ctl;

struct mixer* mixer_open(unsigned int card);
void mixer_close(struct mixer* mixer);
struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name);
unsigned int mixer_ctl_get_num_values(struct mixer_ctl* ctl);
int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int value);

#define PCM_OUT 0x00000000
#define PCM_IN 0x10000000

enum pcm_format {
  PCM_FORMAT_INVALID = -1,
  PCM_FORMAT_S16_LE = 0,
  PCM_FORMAT_S32_LE,
  PCM_FORMAT_S8,
  PCM_FORMAT_S24_LE,
  PCM_FORMAT_S24_3LE,
  PCM_FORMAT_MAX,
};

struct pcm_config {
  unsigned int channels;
  unsigned int rate;
  unsigned int period_size;
  unsigned int period_count;
  enum pcm_format format;
  unsigned int start_threshold;
  unsigned int stop_threshold;
  unsigned int silence_threshold;
  int avail_min;
};

enum pcm_param {
  PCM_PARAM_ACCESS,
  PCM_PARAM_FORMAT,
  PCM_PARAM_SUBFORMAT,
  PCM_PARAM_SAMPLE_BITS,
  PCM_PARAM_FRAME_BITS,
  PCM_PARAM_CHANNELS,
  PCM_PARAM_RATE,
  PCM_PARAM_PERIOD_TIME,
  PCM_PARAM_PERIOD_SIZE,
  PCM_PARAM_PERIOD_BYTES,
  PCM_PARAM_PERIODS,
  PCM_PARAM_BUFFER_TIME,
  PCM_PARAM_BUFFER_SIZE,
  PCM_PARAM_BUFFER_BYTES,
  PCM_PARAM_TICK_TIME,
};

struct pcm;
struct pcm_params;

struct pcm* pcm_open(unsigned int card, unsigned int device, unsigned int flags,
                     struct pcm_config* config);
int pcm_close(struct pcm* pcm);
int pcm_is_ready(struct pcm* pcm);
const char* pcm_get_error(struct pcm* pcm);
unsigned int pcm_get_buffer_size(struct pcm* pcm);
unsigned int pcm_frames_to_bytes(struct pcm* pcm, unsigned int frames);
int pcm_read(struct pcm* pcm, void* data, unsigned int count);
int pcm_write(struct pcm* pcm, const void* data, unsigned int count);

struct pcm_params* pcm_params_get(unsigned int card, unsigned int device, unsigned int flags);
void pcm_params_free(struct pcm_params* params);
unsigned int pcm_params_get_min(struct pcm_params* params, enum pcm_param param);
unsigned int pcm_params_get_max(struct pcm_params* params, enum pcm_param param);

/* The number of the sound card of that name, or -1 (the vendor's audio support library). */
int get_snd_card_number(const char* name);

#ifdef __cplusplus
}
#endif
