/* The product configuration "PCBA.conf": which test items run, which input devices the sensors,
 * touch panel and headset report on, and which keys the board has. Filled once at start-up by
 * parse_config and read by the menus, suites and test items. */
#pragma once

#define CONFIG_FILE "/system/etc/hwprobe/PCBA.conf"
#define CONFIG_ITEM_MAX 64
#define CONFIG_KEY_MAX 8
#define CONFIG_NAME_MAX 64

/* Sensor types of the "sensor" lines, in the order of their type words Ts Acc Pxy Lux Hde Hdk. */
enum sensor_type {
  SENSOR_TS,
  SENSOR_ACC,
  SENSOR_PXY,
  SENSOR_LUX,
  SENSOR_HDE,
  SENSOR_HDK,
  SENSOR_TYPES
};

struct item_entry {
  unsigned char id;
  unsigned char enabled;
};

struct key_entry {
  int keycode;
  int pressed;
  char name[CONFIG_NAME_MAX];
  char label[CONFIG_NAME_MAX];
};

/* The tables the file fills; all empty before parsing. */
extern struct item_entry config_items[CONFIG_ITEM_MAX];
extern char sensor_dev_name[SENSOR_TYPES][CONFIG_NAME_MAX];
extern struct key_entry key_info[CONFIG_KEY_MAX];
extern int key_count;

/* Reads CONFIG_FILE (or the given file): 0 when the whole file was read, -1 when it cannot be
 * opened or a line is malformed (lines before it keep their effect). */
int parse_config(void);
int parse_config_file(const char* path);

/* The enable flag of item `id` (0 to 63); 0 for any other id. */
int item_enabled(int id);

/* Non-zero when the key table holds an entry of that name. */
int config_has_key(const char* name);

/* Empties every table. */
void config_reset(void);
