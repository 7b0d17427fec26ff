// Reboot requests on this machine: recorded where a test can read them, then the program ends.
#include <stdio.h>
#include <stdlib.h>

#include <android/log.h>
#include <cutils/android_reboot.h>
#include <cutils/properties.h>

int android_reboot(unsigned int cmd, int /*flags*/, const char* arg) {
  char request[PROPERTY_VALUE_MAX];
  switch (cmd) {
    case ANDROID_RB_RESTART:
      snprintf(request, sizeof(request), "reboot");
      break;
    case ANDROID_RB_RESTART2:
      snprintf(request, sizeof(request), "reboot,%s", arg ? arg : "");
      break;
    case ANDROID_RB_POWEROFF:
      snprintf(request, sizeof(request), "shutdown");
      break;
    default:
      return -1;
  }
  __android_log_print(ANDROID_LOG_INFO, "reboot", "request %s", request);
  if (property_set("sys.powerctl", request) != 0) return -1;
  fflush(NULL);
  exit(0);
}
