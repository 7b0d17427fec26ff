#include "testing/jvm/ModuleOrigin.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>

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

}  // namespace

BuildFolder::BuildFolder(const char* path) {
  resolve(path, root_);
  rootLength_ = strlen(root_);
  // The separator keeps a sibling whose name begins with the folder's (build-other) out.
  if (rootLength_ == 0 || root_[rootLength_ - 1] != '/') {
    if (rootLength_ + 1 < sizeof(root_)) {
      root_[rootLength_++] = '/';
      root_[rootLength_] = '\0';
    }
  }
}

ModuleOrigin BuildFolder::originOf(const char* module) const {
  char real[PATH_MAX];
  resolve(module, real);
  if (strncmp(real, root_, rootLength_) == 0) return ModuleOrigin::kProject;
  // The JDK may be reached through a link of its own (/usr/lib/jvm/default-java).
  if (isJdkPath(module) || isJdkPath(real)) return ModuleOrigin::kJdk;
  return ModuleOrigin::kSystem;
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
