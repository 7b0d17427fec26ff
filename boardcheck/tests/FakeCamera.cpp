// A camera library for the simulated board: every entry point appends its name (and argument) to
// /data/camera.calls, so a test sees what the camera items asked of the device.
#include <stdio.h>

namespace {

void note(const char* call, int value) {
  FILE* out = fopen("/data/camera.calls", "a");
  if (out == nullptr) return;
  fprintf(out, "%s %d\n", call, value);
  fclose(out);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int eng_tst_camera_init(int camera, void*, void*) {
  note("init", camera);
  return 0;
}

__attribute__((visibility("default"))) int eng_tst_camera_deinit(void) {
  note("deinit", 0);
  return 0;
}

__attribute__((visibility("default"))) int eng_camera_capture(int value) {
  note("capture", value);
  return 0;
}

__attribute__((visibility("default"))) int eng_test_camera_close(void) {
  note("close", 0);
  return 0;
}
}
