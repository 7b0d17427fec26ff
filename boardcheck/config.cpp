// Parser of the product configuration file: comments, item lines, sensor lines and key lines.
#include "boardcheck/config.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "boardcheck/factory_log.h"

struct item_entry config_items[CONFIG_ITEM_MAX];
char sensor_dev_name[SENSOR_TYPES][CONFIG_NAME_MAX];
struct key_entry key_info[CONFIG_KEY_MAX];
int key_count;

static int item_count;

static const char* const sensor_words[SENSOR_TYPES] = {"Ts", "Acc", "Pxy", "Lux", "Hde", "Hdk"};
static const char* const sensor_labels[SENSOR_TYPES] = {
    "TS_DEV_NAME", "ACC_DEV_NAME", "PXY_DEV_NAME", "LUX_DEV_NAME", "HED_DEV_NAME", "HEK_DEV_NAME"};

static const struct {
  const char* name;
  const char* label;
} key_labels[] = {{"Power", "Power Key"},       {"VolumeDown", "Volumedown Key"},
                  {"VolumeUp", "Volumeup Key"}, {"Camera", "Camera Key"},
                  {"Home", "Homepage Key"},     {"Menu", "Menu Key"},
                  {"Back", "Back Key"},         {"F1", "F1 key"}};

/* Longest decimal field the tables accept. */
#define NUMBER_DIGITS_MAX 9

void config_reset(void) {
  memset(config_items, 0, sizeof(config_items));
  memset(sensor_dev_name, 0, sizeof(sensor_dev_name));
  memset(key_info, 0, sizeof(key_info));
  key_count = 0;
  item_count = 0;
}

int item_enabled(int id) {
  if (id < 0 || id >= CONFIG_ITEM_MAX) return 0;
  return config_items[id].enabled != 0;
}

int config_has_key(const char* name) {
  for (int i = 0; i < key_count; i++) {
    if (strcmp(key_info[i].name, name) == 0) return 1;
  }
  return 0;
}

/* Reads a decimal field by the leading-digits rule; -1 when its digits exceed the limit. */
static int parse_number(const char* text, int* value) {
  int digits = 0;
  while (isdigit((unsigned char)text[digits])) digits++;
  if (digits > NUMBER_DIGITS_MAX) return -1;
  *value = atoi(text);
  return 0;
}

/* Copies the text up to the newline into out (cut to fit); empty when there is no newline. */
static void copy_to_newline(const char* text, char* out, size_t size) {
  out[0] = '\0';
  const char* end = strchr(text, '\n');
  if (end == NULL) return;
  size_t length = (size_t)(end - text);
  if (length > size - 1) length = size - 1;
  memcpy(out, text, length);
  out[length] = '\0';
}

/* Moves past one or more tabs that follow the word at text; NULL when there is none. */
static const char* skip_to_field(const char* text) {
  const char* tab = strchr(text, '\t');
  if (tab == NULL) return NULL;
  while (*tab == '\t') tab++;
  return tab;
}

static int parse_item_line(const char* line) {
  const char* tab = strchr(line, '\t');
  if (tab == NULL) return -1;
  if (strchr(tab + 1, '\n') == NULL) return -1;
  int id, enabled;
  if (parse_number(line, &id) != 0 || parse_number(tab + 1, &enabled) != 0) return -1;
  if (item_count >= CONFIG_ITEM_MAX) {
    LOGD("vazuvez item table full, line = %s\n", line);
    return 0;
  }
  config_items[item_count].id = (unsigned char)id;
  config_items[item_count].enabled = (unsigned char)enabled;
  item_count++;
  return 0;
}

static int parse_sensor_line(const char* line) {
  const char* type = skip_to_field(line);
  if (type == NULL) return -1;
  const char* type_end = strchr(type, '\t');
  if (type_end == NULL) return -1;
  const char* name = skip_to_field(type);
  char type_word[CONFIG_NAME_MAX];
  size_t type_length = (size_t)(type_end - type);
  if (type_length > sizeof(type_word) - 1) type_length = sizeof(type_word) - 1;
  memcpy(type_word, type, type_length);
  type_word[type_length] = '\0';
  char device[CONFIG_NAME_MAX];
  copy_to_newline(name, device, sizeof(device));
  LOGD("sensor type = %s; sensor name = %s\n", type_word, device);
  for (int i = 0; i < SENSOR_TYPES; i++) {
    if (strcmp(type_word, sensor_words[i]) != 0) continue;
    strcpy(sensor_dev_name[i], device);
    LOGD("%s:%s\n", sensor_labels[i], sensor_dev_name[i]);
  }
  return 0;
}

static int parse_key_line(const char* line) {
  const char* name = skip_to_field(line);
  if (name == NULL) return -1;
  const char* name_end = strchr(name, '\t');
  if (name_end == NULL) return -1;
  const char* code = skip_to_field(name);
  int keycode = 0;
  if (strchr(code, '\n') != NULL && parse_number(code, &keycode) != 0) return -1;
  if (key_count >= CONFIG_KEY_MAX) {
    LOGD("vazuvez key table full, line = %s\n", line);
    return 0;
  }
  struct key_entry* entry = &key_info[key_count];
  memset(entry, 0, sizeof(*entry));
  size_t length = (size_t)(name_end - name);
  if (length > sizeof(entry->name) - 1) length = sizeof(entry->name) - 1;
  memcpy(entry->name, name, length);
  entry->keycode = keycode;
  int known = 0;
  for (size_t i = 0; i < sizeof(key_labels) / sizeof(key_labels[0]); i++) {
    if (strcmp(entry->name, key_labels[i].name) == 0) {
      strcpy(entry->label, key_labels[i].label);
      known = 1;
    }
  }
  if (!known) LOGD("invalid key\n");
  LOGD("key_info[%d].key:%s,key_info[%d].key:%d\n", key_count, entry->name, key_count,
       entry->keycode);
  key_count++;
  return 0;
}

int parse_config_file(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == NULL) {
    LOGE("vazuvez open %s failed! %d IN[%d][%s][%d]\n", path, __LINE__, ERRNO_LINE);
    return -1;
  }
  char buffer[257];
  int lines = 0;
  while (fgets(buffer, sizeof(buffer), file) != NULL) {
    lines++;
    int ret = 0;
    if (buffer[0] == '#') continue;
    if (isdigit((unsigned char)buffer[0])) {
      ret = parse_item_line(buffer);
    } else if (strncmp(buffer, "sensor", 6) == 0) {
      ret = parse_sensor_line(buffer);
    } else if (strncmp(buffer, "key", 3) == 0) {
      ret = parse_key_line(buffer);
    } else {
      LOGD("can't check line = %s\n", buffer);
      continue;
    }
    if (ret != 0) {
      LOGD("vazuvez parse %s,buffer=%s return %d.  reload\n", path, buffer, ret);
      fclose(file);
      return -1;
    }
  }
  fclose(file);
  if (lines == 0 || item_count < CONFIG_ITEM_MAX) LOGD("vazuvez parse slog.conf failed\n");
  return 0;
}

int parse_config(void) { return parse_config_file(CONFIG_FILE); }
