#include "testing/jvm/ModuleOrigin.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

#include <jni.h>

namespace testsupport {
namespace {

// The real path of `path` into `real`, or the path as given.
void resolve(const char* path, char (&real)[PATH_MAX]) {
  if (realpath(path, real) != nullptr) return;
  strncpy(real, path, sizeof(real) - 1);
  real[sizeof(real) - 1] = '\0';
}

// The VM and the native parts of the class library beside it.
bool isJdkPath(const char* path) {
  return strstr(path, "/libjvm.so") != nullptr || strstr(path, "/lib/jvm/") != nullptr;
}

// `path` resolved into `real` with a closing '/' (which keeps a sibling whose name begins with
// the folder's, build-other, out); its length, 0 for no folder.
size_t resolveFolder(const char* path, char (&real)[PATH_MAX]) {
  real[0] = '\0';
  if (path[0] == '\0') return 0;
  resolve(path, real);
  size_t length = strlen(real);
  if (real[length - 1] != '/' && length + 1 < sizeof(real)) {
    real[length++] = '/';
    real[length] = '\0';
  }
  return length;
}

}  // namespace

ResolvedFolder::ResolvedFolder(const char* path) : length_(resolveFolder(path, real_)) {}

bool ResolvedFolder::holds(const char* module) const {
  char real[PATH_MAX];
  resolve(module, real);
  return holdsResolved(real);
}

bool ResolvedFolder::holdsResolved(const char* real) const {
  return length_ != 0 && strncmp(real, real_, length_) == 0;
}

BuildFolder::BuildFolder(const char* path, const char* jdk) : root_(path), jdk_(jdk) {}

ModuleOrigin BuildFolder::originOf(const char* module) const {
  char real[PATH_MAX];
  resolve(module, real);
  if (root_.holdsResolved(real)) return ModuleOrigin::kProject;
  if (jdk_.holdsResolved(real) || isJdkPath(module) || isJdkPath(real)) return ModuleOrigin::kJdk;
  return ModuleOrigin::kSystem;
}

std::string loadedJdkHome() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&JNI_GetCreatedJavaVMs), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  const std::string library = info.dli_fname;
  const size_t lib = library.rfind("/lib/");
  return lib == std::string::npos ? "" : library.substr(0, lib + 1);
}

const char* moduleOf(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fname == nullptr) {
    return "";
  }
  if (map != nullptr && map->l_name[0] == '\0') return "/proc/self/exe";
  return info.dli_fname;
}

}  // namespace testsupport
