// sndcheck: the factory station's audio checks from the command line. Routes a microphone to a
// speaker, the receiver or the headphones (through the audio service's control pipe, or with
// the codec's mixer and a capture-to-playback loop of its own), plays a WAV file and reports a
// headset button. A started sound keeps running in a background process until a later stop
// command writes "stop" into that sound's FIFO.
#include <atomic>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <android/log.h>
#include <boardhw/hwio.h>
#include <tinyalsa/asoundlib.h>

#include "boardcheck/audio_pipe.h"
#include "boardcheck/sndcheck/wav_header.h"

#define SND_TAG "sndcheck"
#define SLOG(fmt, ...) __android_log_print(ANDROID_LOG_DEBUG, SND_TAG, fmt, ##__VA_ARGS__)
#define CARD_NAME "viruzuruv"

static const char* const fifo_paths[] = {
    "/data/local/media/speaker",  "/data/local/media/handset", "/data/local/media/headset",
    "/data/local/media/mainmic",  "/data/local/media/auxmic",  "/data/local/media/hsmic2spk",
    "/data/local/media/hsmic2rev"};
enum { FIFO_SPEAKER, FIFO_HANDSET, FIFO_HEADSET, FIFO_MAINMIC, FIFO_AUXMIC };

static const char stop_message[10] = {'s', 't', 'o', 'p', 0, 0, 0, 0, 0, 0};
/* Shared by the control reader's thread and the playing and recording loops. */
static std::atomic<int> stop_flag;

static void pause_ms(int ms) { usleep((useconds_t)ms * 1000); }

/* --- Control pipe --- */

static void pipe_retry(int error, int ret) {
  SLOG("pipe_write_warning: %d, ret is %d", error, ret);
}
static void pipe_error(int error, int written) {
  SLOG("pipe write error %d, bytes read is %d", error, written);
}

static int pipe_write_cmd(const char* command) {
  char text[256];
  snprintf(text, sizeof(text), "%s", command);
  SLOG("write:%s", text);
  static const struct audio_pipe_log log = {pipe_retry, pipe_error};
  audio_pipe_write(text, strlen(text), &log);
  return 0;
}

/* --- Mixer --- */

static void set_control(struct mixer* mixer, const char* name, int value) {
  struct mixer_ctl* ctl = mixer_get_ctl_by_name(mixer, name);
  if (ctl == NULL) return;
  const unsigned int count = mixer_ctl_get_num_values(ctl);
  for (unsigned int i = 0; i < count; i++) {
    if (mixer_ctl_set_value(ctl, i, value) == 0) {
      printf("Fct_Test   Set '%s'.%u to %d\n", name, i, value);
    } else {
      printf("Fct_Test   Failed to set '%s'.%u to %d\n", name, i, value);
    }
  }
}

static void set_controls(struct mixer* mixer, const char* const* names, int value) {
  for (; *names != NULL; names++) set_control(mixer, *names, value);
}

static const char* const main_mic_set[] = {"ADCL Mixer MainMICADCL Switch",
                                           "ADCR Mixer MainMICADCR Switch", "Mic Function", NULL};
static const char* const aux_mic_set[] = {"ADCL Mixer AuxMICADCL Switch",
                                          "ADCR Mixer AuxMICADCR Switch", "Aux Mic Function", NULL};
static const char* const headset_mic_set[] = {"HP Mic Function", "ADCL Mixer HPMICADCL Switch",
                                              "ADCR Mixer HPMICADCR Switch", NULL};
static const char* const speaker_set[] = {
    "SPKL Mixer DACLSPKL Switch", "SPKL Mixer DACRSPKL Switch", "SPKR Mixer DACLSPKR Switch",
    "SPKR Mixer DACRSPKR Switch", "Speaker Function",           "Speaker2 Function",
    "VBC DACL DG Switch",         "VBC DACR DG Switch",         NULL};

static void all_off(struct mixer* mixer) {
  static const char* const lines[][7] = {
      {"ADCL Mixer MainMICADCL Switch", "ADCR Mixer MainMICADCR Switch", "Mic Function",
       "ADCL Mixer AuxMICADCL Switch", "ADCR Mixer AuxMICADCR Switch", "Aux Mic Function", NULL},
      {"HP Mic Function", "ADCL Mixer HPMICADCL Switch", "ADCR Mixer HPMICADCR Switch", NULL},
      {"SPKL Mixer DACLSPKL Switch", "SPKL Mixer DACRSPKL Switch", "Speaker Function",
       "VBC DACL DG Switch", "VBC DACR DG Switch", "Earpiece Function", NULL},
      {"HPL Mixer DACLHPL Switch", "HPR Mixer DACRHPR Switch", "HeadPhone Function", NULL}};
  for (const auto& line : lines) {
    set_controls(mixer, line, 0);
    pause_ms(200);
  }
}

enum headphone_side { SIDE_LEFT, SIDE_RIGHT, SIDE_BOTH };

static void headphone(struct mixer* mixer, enum headphone_side side, int on) {
  if (side == SIDE_LEFT) {
    set_control(mixer, "HPL Mixer DACLHPL Switch", on);
    set_control(mixer, "HeadPhone Function", on);
    if (on) set_control(mixer, "HPR Mixer DACRHPR Switch", 0);
  } else if (side == SIDE_RIGHT) {
    set_control(mixer, "HPR Mixer DACRHPR Switch", on);
    set_control(mixer, "HPR Mixer ADCLHPR Switch", on);
    set_control(mixer, "HeadPhone Function", on);
    if (on) set_control(mixer, "HPL Mixer DACLHPL Switch", 0);
  } else {
    set_control(mixer, "HPL Mixer DACLHPL Switch", on);
    set_control(mixer, "HPR Mixer DACRHPR Switch", on);
    set_control(mixer, "HeadPhone Function", on);
  }
  pause_ms(200);
}

/* The card's mixer, or NULL (printed). */
static struct mixer* open_card_mixer(int* card) {
  *card = get_snd_card_number(CARD_NAME);
  struct mixer* mixer = *card >= 0 ? mixer_open((unsigned int)*card) : NULL;
  if (mixer == NULL) printf("Fct_Test   Failed to open mixer of card %s\n", CARD_NAME);
  return mixer;
}

/* --- Background process and FIFO watcher --- */

/* Output still buffered at a fork would be written by both processes. */
static void daemonize(void) {
  fflush(NULL);
  const pid_t pid = fork();
  if (pid < 0) {
    printf("fork failed");
    exit(1);
  }
  if (pid > 0) {
    pause_ms(200);
    printf("parent exit.");
    exit(0);
  }
  setsid();
  umask(0);
  signal(SIGCHLD, SIG_IGN);
}

/* Forks the sound process: 0 in the command (which then ends), 1 on failure, 2 in the sound. */
static int fork_sound(void) {
  daemonize();
  fflush(NULL);
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid > 0) return 0;
  /* The sound outlives the command's terminal and pipes, but still prints: to nowhere. */
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd = 0; fd <= 2; fd++) dup2(null_fd, fd);
    if (null_fd > 2) close(null_fd);
  }
  return 2;
}

static void* stop_fifo_watcher(void* arg) {
  const int index = (int)(intptr_t)arg;
  if (index > 6) {
    printf("can't create fifo.");
    return NULL;
  }
  const char* path = fifo_paths[index];
  for (int i = 0; i < 100 && access(path, F_OK) != 0; i++) {
    if (mkfifo(path, 0777) == 0) break;
    printf("can't create pipe.");
    pause_ms(50);
  }
  const int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return NULL;
  while (!stop_flag) {
    char text[10];
    const ssize_t got = read(fd, text, sizeof(text));
    if (got > 0 && strncmp(text, "stop", 4) == 0 && (got < 5 || text[4] == '\0')) stop_flag = 1;
    pause_ms(200);
  }
  close(fd);
  return NULL;
}

static int start_watcher(int index, pthread_t* thread) {
  const int rc = pthread_create(thread, NULL, stop_fifo_watcher, (void*)(intptr_t)index);
  if (rc != 0) {
    printf("can't create thread: %s\n", strerror(rc));
    return 1;
  }
  pause_ms(50);
  return 0;
}

/* --- Capture to playback --- */

static int loop_capture_play(int card, unsigned int channels) {
  struct pcm_config config;
  memset(&config, 0, sizeof(config));
  config.channels = channels;
  config.rate = 44100;
  config.period_size = 1024;
  config.period_count = 4;
  config.format = PCM_FORMAT_S16_LE;
  struct pcm* in = pcm_open((unsigned int)card, 0, PCM_IN, &config);
  struct pcm* out = pcm_open((unsigned int)card, 0, PCM_OUT, &config);
  if (in == NULL || out == NULL || !pcm_is_ready(in) || !pcm_is_ready(out)) {
    fprintf(stderr, "Unable to open PCM device read:(%s)  write:(%s)\n", pcm_get_error(in),
            pcm_get_error(out));
    if (in != NULL) pcm_close(in);
    if (out != NULL) pcm_close(out);
    return 1;
  }
  const unsigned int size = pcm_frames_to_bytes(in, pcm_get_buffer_size(in));
  char* buffer = (char*)malloc(size);
  if (buffer == NULL) {
    fprintf(stderr, "Unable to allocate %u bytes\n", size);
    pcm_close(in);
    pcm_close(out);
    return 1;
  }
  printf("before ........");
  unsigned long total = 0;
  int result = 0;
  while (!stop_flag) {
    if (pcm_read(in, buffer, size) != 0) break;
    printf("read size = %u\n", size);
    if (pcm_write(out, buffer, size) != 0) {
      fprintf(stderr, "Error playing sample\n");
      break;
    }
    memset(buffer, 0, size);
    total += size;
  }
  printf("read %lu bytes\n", total);
  free(buffer);
  pcm_close(in);
  pcm_close(out);
  return result;
}

static int mic_loop(const char* const* mic, enum headphone_side side, unsigned int channels,
                    int fifo) {
  int card;
  struct mixer* mixer = open_card_mixer(&card);
  if (mixer == NULL) return 1;
  all_off(mixer);
  if (side == SIDE_BOTH) {
    headphone(mixer, side, 1);
    set_controls(mixer, mic, 1);
  } else {
    set_controls(mixer, mic, 1);
    headphone(mixer, side, 1);
  }
  pause_ms(200);
  const int forked = fork_sound();
  if (forked != 2) {
    mixer_close(mixer);
    return forked;
  }
  pthread_t watcher;
  if (start_watcher(fifo, &watcher) != 0) return 1;
  const int result = loop_capture_play(card, channels);
  set_controls(mixer, mic, 0);
  pause_ms(200);
  headphone(mixer, side, 0);
  mixer_close(mixer);
  if (side == SIDE_BOTH) printf("Fct_Test   end playing&capturing.......");
  stop_flag = 1;
  pthread_join(watcher, NULL);
  return result;
}

/* --- WAV playback --- */

static int check_limit(struct pcm_params* params, enum pcm_param param, unsigned int value,
                       const char* name, const char* unit) {
  const unsigned int min = pcm_params_get_min(params, param);
  const unsigned int max = pcm_params_get_max(params, param);
  if (value < min) {
    printf("%s is %u%s, device only supports >= %u%s\n", name, value, unit, min, unit);
    return 0;
  }
  if (value > max) {
    printf("%s is %u%s, device only supports <= %u%s\n", name, value, unit, max, unit);
    return 0;
  }
  return 1;
}

/* Reads the header up to the first sample and checks it against the card; 0 and the format, or
 * -1 (printed). */
static int read_wav_header(FILE* file, const char* path, int card, struct wav_format* format) {
  if (wav_read_header(file, path, format) != 0) return -1;
  struct pcm_params* params = card >= 0 ? pcm_params_get((unsigned int)card, 0, PCM_OUT) : NULL;
  if (params == NULL) {
    printf("Unable to open PCM device %u.\n", 0u);
    return -1;
  }
  const int ok = check_limit(params, PCM_PARAM_RATE, format->rate, "Sample rate", "Hz") &&
                 check_limit(params, PCM_PARAM_CHANNELS, format->channels, "Sample", " channels") &&
                 check_limit(params, PCM_PARAM_SAMPLE_BITS, format->bits, "Bitrate", " bits");
  pcm_params_free(params);
  return ok ? 0 : -1;
}

static int play_wav_file(FILE* file, int card, const struct wav_format* format) {
  struct pcm_config config;
  memset(&config, 0, sizeof(config));
  config.channels = format->channels;
  config.rate = format->rate;
  config.period_size = 1024;
  config.period_count = 4;
  config.format = format->bits == 32 ? PCM_FORMAT_S32_LE : PCM_FORMAT_S16_LE;
  struct pcm* out = pcm_open((unsigned int)card, 0, PCM_OUT, &config);
  if (out == NULL || !pcm_is_ready(out)) {
    fprintf(stderr, "Unable to open PCM device %u (%s)\n", 0u, pcm_get_error(out));
    if (out != NULL) pcm_close(out);
    return 1;
  }
  const unsigned int size = pcm_frames_to_bytes(out, pcm_get_buffer_size(out));
  char* buffer = (char*)malloc(size);
  if (buffer == NULL) {
    fprintf(stderr, "Unable to allocate %u bytes\n", size);
    pcm_close(out);
    return 1;
  }
  int result = 0;
  size_t got;
  while (!stop_flag && (got = fread(buffer, 1, size, file)) > 0) {
    if (pcm_write(out, buffer, (unsigned int)got) != 0) {
      fprintf(stderr, "Error playing sample\n");
      result = 1;
      break;
    }
  }
  free(buffer);
  pcm_close(out);
  return result;
}

static int play_wav(const char* path, int receiver) {
  if (access(path, F_OK) != 0) {
    printf("Fct_Test   Playing file %s not exist......\n", path);
    return 1;
  }
  int card;
  struct mixer* mixer = open_card_mixer(&card);
  if (mixer != NULL) {
    all_off(mixer);
    if (receiver) {
      set_control(mixer, "Earpiece Function", 1);
      pause_ms(200);
    } else {
      set_controls(mixer, speaker_set, 1);
    }
  }
  FILE* file = fopen(path, "rb");
  if (file == NULL) printf("Unable to open file '%s'\n", path);
  struct wav_format format = {0, 0, 0};
  if (file == NULL || read_wav_header(file, path, card, &format) != 0) {
    printf("Fct_Test   File's Parameters error!");
    printf("Fct_Test   File parsing error!");
    if (file != NULL) fclose(file);
    if (mixer != NULL) mixer_close(mixer);
    return 1;
  }
  const int forked = fork_sound();
  if (forked != 2) {
    fclose(file);
    if (mixer != NULL) mixer_close(mixer);
    return forked;
  }
  pthread_t watcher;
  if (start_watcher(receiver ? FIFO_HANDSET : FIFO_SPEAKER, &watcher) != 0) return 1;
  printf("Fct_Test   begin playing&capturing.......");
  const int result = play_wav_file(file, card, &format);
  if (result != 0) printf("Fct_Test   playing file exception!");
  fclose(file);
  if (mixer != NULL) {
    if (receiver) {
      set_control(mixer, "Earpiece Function", 0);
      pause_ms(200);
    } else {
      set_controls(mixer, speaker_set, 0);
    }
    mixer_close(mixer);
  }
  stop_flag = 1;
  pthread_join(watcher, NULL);
  return result;
}

/* --- Stop commands --- */

static int send_stop(int index) {
  const char* path = fifo_paths[index];
  if (access(path, F_OK) != 0) {
    printf("Fct_Test:Pipe %s not exist......\n", path);
    return 1;
  }
  const int playing = index == FIFO_SPEAKER || index == FIFO_HANDSET;
  const int fd = open(path, O_WRONLY | O_NONBLOCK);
  if (fd < 0) {
    if (playing) return 1;
  } else {
    const int spaced = index == FIFO_HEADSET || index == FIFO_SPEAKER;
    int sent = 0;
    for (int i = 0; i < 10 && !sent; i++) {
      sent = write(fd, stop_message, sizeof(stop_message)) == (ssize_t)sizeof(stop_message);
      if (!sent && spaced) pause_ms(50);
    }
    close(fd);
    if (!sent) {
      printf("snd error.....");
      return 1;
    }
  }
  if (index == FIFO_HANDSET) {
    int card;
    struct mixer* mixer = open_card_mixer(&card);
    if (mixer != NULL) {
      set_control(mixer, "Earpiece Function", 0);
      pause_ms(200);
      mixer_close(mixer);
    }
  }
  if (playing) printf("Fct_Test   end playing&capturing.......");
  pause_ms(index == FIFO_AUXMIC ? 200 : 500);
  return 0;
}

/* --- Headset button --- */

static int fct_test_headset_btn(void) {
  const char* step = "fct_test_headset_btn";
  DIR* dir = opendir("/dev/input");
  int fd = -1;
  char path[300] = "/dev/input";
  if (dir != NULL) {
    while (struct dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      snprintf(path, sizeof(path), "/dev/input/%s", entry->d_name);
      const int candidate = open(path, O_RDONLY);
      if (candidate < 0) continue;
      char name[64] = "";
      if (hw_ioctl(candidate, EVIOCGNAME(sizeof(name) - 1), name) >= 1 &&
          strcmp(name, "headset-keyboard") == 0) {
        fd = candidate;
        break;
      }
      close(candidate);
    }
    closedir(dir);
  }
  if (fd < 0) {
    printf("[%s]: open %s fail", step, "headset-keyboard");
    return 0;
  }
  pause_ms(200);
  struct input_event event;
  memset(&event, 0, sizeof(event));
  if (read(fd, &event, sizeof(event)) != (ssize_t)sizeof(event)) memset(&event, 0, sizeof(event));
  printf("[%s]: type=%d; value=%d; code=%d\n", step, event.type, event.value, event.code);
  const char* answer = "";
  int ret = -1;
  if (event.type == EV_KEY && (event.code == 114 || event.code == 115 || event.code == 226)) {
    ret = event.code;
    answer = event.code == 114   ? "HeadsetVolumeDown KeyPress! OK"
             : event.code == 115 ? "HeadsetVolumeUp KeyPress! OK"
                                 : "HeadsetHook KeyPress! OK";
  }
  printf("[%s]: ret=%d\n", step, ret);
  printf("======%s======\n", answer);
  close(fd);
  return 0;
}

/* --- Command table --- */

static int do_pipe(const char* mode) {
  (void)mode;
  return 0;
}

struct command {
  const char* module;
  const char* test;
  const char* mode;
  const char* pipe_text;
  int (*handler)(const char* mode);
};

static int mainmic_on(const char*) { return mic_loop(main_mic_set, SIDE_LEFT, 1, FIFO_MAINMIC); }
static int mainmic_off(const char*) { return send_stop(FIFO_MAINMIC); }
static int auxmic_on(const char*) { return mic_loop(aux_mic_set, SIDE_RIGHT, 1, FIFO_AUXMIC); }
static int auxmic_off(const char*) { return send_stop(FIFO_AUXMIC); }
static int speaker_play(const char* mode) { return play_wav(mode, 0); }
static int speaker_stop(const char*) { return send_stop(FIFO_SPEAKER); }
static int receiver_play(const char* mode) { return play_wav(mode, 1); }
static int receiver_stop(const char*) { return send_stop(FIFO_HANDSET); }
static int headset_state(const char*) { return 0; }
static int headset_button(const char*) { return fct_test_headset_btn(); }
static int earphone_on(const char*) {
  return mic_loop(headset_mic_set, SIDE_BOTH, 2, FIFO_HEADSET);
}
static int earphone_off(const char*) { return send_stop(FIFO_HEADSET); }

static const struct command commands[] = {
    {"audio", "mainmic2headset", "on",
     "test_stream_route=8;test_in_stream_route=0x80000004;skd_test=3;", do_pipe},
    {"audio", "mainmic2headset", "off", "skd_test=0;", do_pipe},
    {"audio", "auxmic2headset", "on",
     "test_stream_route=8;test_in_stream_route=0x80000080;skd_test=3;", do_pipe},
    {"audio", "auxmic2headset", "off", "skd_test=0;", do_pipe},
    {"audio", "headsetmic2speaker", "on",
     "test_stream_route=2;test_in_stream_route=0x80000010;skd_test=3;", do_pipe},
    {"audio", "headsetmic2speaker", "off", "skd_test=0;", do_pipe},
    {"audio", "headsetmic2receiver", "on",
     "test_stream_route=1;test_in_stream_route=0x80000010;skd_test=3;", do_pipe},
    {"audio", "headsetmic2receiver", "off", "skd_test=0;", do_pipe},
    {"audio", "mainmic2lhph", "on", NULL, mainmic_on},
    {"audio", "mainmic2lhph", "off", NULL, mainmic_off},
    {"audio", "auxmic2rhph", "on", NULL, auxmic_on},
    {"audio", "auxmic2rhph", "off", NULL, auxmic_off},
    {"audio", "speaker", "/data/Speaker.wav", NULL, speaker_play},
    {"audio", "speaker", "stopplay", NULL, speaker_stop},
    {"audio", "Receiver", "/data/Receiver.wav", NULL, receiver_play},
    {"audio", "Receiver", "stopplay", NULL, receiver_stop},
    {"audio", "headset", "state", NULL, headset_state},
    {"audio", "headset", "button", NULL, headset_button},
    {"audio", "earphone", "on", NULL, earphone_on},
    {"audio", "earphone", "off", NULL, earphone_off},
};

int sndcheck_main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "Usage: %s module function \n", argv[0]);
    return 1;
  }
  const char* mode = argc > 3 ? argv[3] : NULL;
  if (mode != NULL) {
    printf("module = %s  what=%s  how=%s......\n", argv[1], argv[2], mode);
  } else {
    printf("module = %s  funcmd=%s......\n", argv[1], argv[2]);
  }
  int index = -1;
  const int count = (int)(sizeof(commands) / sizeof(commands[0]));
  for (int i = 0; i < count && mode != NULL; i++) {
    printf("mod=%s mwhat=%s mhow=%s\n", commands[i].module, commands[i].test, commands[i].mode);
    printf("count....index=%d\n", i);
    if (strcmp(commands[i].module, argv[1]) == 0 && strcmp(commands[i].test, argv[2]) == 0 &&
        strcmp(commands[i].mode, mode) == 0) {
      index = i;
      break;
    }
  }
  printf("indexarray = %d......\n", index);
  if (index < 0) {
    fprintf(stderr, "ParseError,Please Check your input parameters\n");
    return 1;
  }
  printf("come to thread");
  fflush(stdout);
  const struct command* row = &commands[index];
  const int result =
      row->pipe_text != NULL ? pipe_write_cmd(row->pipe_text) : row->handler(row->mode);
  if (result == 0) {
    printf("ok");
    return 0;
  }
  printf("Factory_Test execute error.");
  return 1;
}

int main(int argc, char** argv) { return sndcheck_main(argc, argv); }
