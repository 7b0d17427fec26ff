// The sound library on this machine. No sound card is here: lookups fail and PCM devices never
// get ready, as on a board whose card is missing. A simulated board may offer cards in the
// sidecar file "/dev/snd/.sim/cards", one line each:
//   <name> <rate min> <rate max> <channels min> <channels max> <bits min> <bits max>
// The card's controls take any value; its playback takes samples at the configured rate and its
// capture gives silence at that rate, so a sound lasts as long as it would on the phone.
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <time.h>
#include <vector>

#include <tinyalsa/asoundlib.h>

namespace {

const char kCards[] = "/dev/snd/.sim/cards";

struct SimCard {
  std::string name;
  unsigned limits[6];  // rate, channels, bits: minimum then maximum
};

std::vector<SimCard> sim_cards() {
  std::vector<SimCard> cards;
  FILE* file = fopen(kCards, "r");
  if (file == NULL) return cards;
  char name[64];
  SimCard card;
  while (fscanf(file, "%63s %u %u %u %u %u %u", name, &card.limits[0], &card.limits[1],
                &card.limits[2], &card.limits[3], &card.limits[4], &card.limits[5]) == 7) {
    card.name = name;
    cards.push_back(card);
  }
  fclose(file);
  return cards;
}

bool sim_card(unsigned int number, SimCard* card) {
  const std::vector<SimCard> cards = sim_cards();
  if (number >= cards.size()) return false;
  *card = cards[number];
  return true;
}

void sleep_frames(unsigned long frames, unsigned int rate) {
  if (rate == 0) return;
  const unsigned long long ns = frames * 1000000000ull / rate;
  struct timespec pause = {(time_t)(ns / 1000000000ull), (long)(ns % 1000000000ull)};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace

struct mixer {
  unsigned int card;
};

struct mixer_ctl {
  unsigned int values;
};

struct mixer* mixer_open(unsigned int card) {
  SimCard sim;
  if (!sim_card(card, &sim)) {
    errno = ENODEV;
    return NULL;
  }
  struct mixer* opened = new struct mixer;
  opened->card = card;
  return opened;
}

void mixer_close(struct mixer* mixer) { delete mixer; }

struct mixer_ctl* mixer_get_ctl_by_name(struct mixer* mixer, const char* name) {
  static struct mixer_ctl stereo = {2};
  return mixer != NULL && name != NULL ? &stereo : NULL;
}

unsigned int mixer_ctl_get_num_values(struct mixer_ctl* ctl) {
  return ctl != NULL ? ctl->values : 0;
}

int mixer_ctl_set_value(struct mixer_ctl* ctl, unsigned int id, int) {
  if (ctl == NULL || id >= ctl->values) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

struct pcm {
  bool ready;
  struct pcm_config config;
  char error[64];
};

struct pcm* pcm_open(unsigned int card, unsigned int device, unsigned int,
                     struct pcm_config* config) {
  struct pcm* pcm = new struct pcm;
  memset(pcm, 0, sizeof(*pcm));
  SimCard sim;
  pcm->ready = device == 0 && config != NULL && sim_card(card, &sim);
  if (config != NULL) pcm->config = *config;
  if (!pcm->ready) {
    snprintf(pcm->error, sizeof(pcm->error), "cannot open device (%u,%u): no sound card", card,
             device);
  }
  return pcm;
}

int pcm_close(struct pcm* pcm) {
  delete pcm;
  return 0;
}

int pcm_is_ready(struct pcm* pcm) { return pcm != NULL && pcm->ready; }
const char* pcm_get_error(struct pcm* pcm) { return pcm != NULL ? pcm->error : ""; }

unsigned int pcm_get_buffer_size(struct pcm* pcm) {
  return pcm != NULL && pcm->ready ? pcm->config.period_size * pcm->config.period_count : 0;
}

static unsigned int frame_bytes(const struct pcm* pcm) {
  const unsigned int sample = pcm->config.format == PCM_FORMAT_S32_LE ? 4 : 2;
  return sample * (pcm->config.channels ? pcm->config.channels : 1);
}

unsigned int pcm_frames_to_bytes(struct pcm* pcm, unsigned int frames) {
  return pcm != NULL ? frames * frame_bytes(pcm) : 0;
}

int pcm_read(struct pcm* pcm, void* data, unsigned int count) {
  if (pcm == NULL || !pcm->ready) {
    errno = ENODEV;
    return -1;
  }
  memset(data, 0, count);
  sleep_frames(count / frame_bytes(pcm), pcm->config.rate);
  return 0;
}

int pcm_write(struct pcm* pcm, const void*, unsigned int count) {
  if (pcm == NULL || !pcm->ready) {
    errno = ENODEV;
    return -1;
  }
  sleep_frames(count / frame_bytes(pcm), pcm->config.rate);
  return 0;
}

struct pcm_params {
  SimCard card;
};

struct pcm_params* pcm_params_get(unsigned int card, unsigned int device, unsigned int) {
  SimCard sim;
  if (device != 0 || !sim_card(card, &sim)) return NULL;
  struct pcm_params* params = new struct pcm_params;
  params->card = sim;
  return params;
}

void pcm_params_free(struct pcm_params* params) { delete params; }

static int limit_index(enum pcm_param param) {
  switch (param) {
    case PCM_PARAM_RATE:
      return 0;
    case PCM_PARAM_CHANNELS:
      return 2;
    case PCM_PARAM_SAMPLE_BITS:
      return 4;
    default:
      return -1;
  }
}

unsigned int pcm_params_get_min(struct pcm_params* params, enum pcm_param param) {
  const int at = limit_index(param);
  return params != NULL && at >= 0 ? params->card.limits[at] : 0;
}

unsigned int pcm_params_get_max(struct pcm_params* params, enum pcm_param param) {
  const int at = limit_index(param);
  return params != NULL && at >= 0 ? params->card.limits[at + 1] : 0;
}

int get_snd_card_number(const char* name) {
  const std::vector<SimCard> cards = sim_cards();
  for (size_t i = 0; i < cards.size(); i++) {
    if (name != NULL && cards[i].name == name) return (int)i;
  }
  return -1;
}
