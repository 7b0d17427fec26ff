// Whose a loaded module is: the JDK's, the project's or the system's. The race hook of the JVM
// tests asks it of every frame and location of a report; the project's modules are those whose
// real path lies in the build's own folder, wherever that folder is (under /usr/local/src as
// well as /home), and the JDK's those in the home of the VM the process loaded, so no path prefix
// of the system's stands for either.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <string>

namespace testsupport {

enum class ModuleOrigin { kJdk, kProject, kSystem };

// A folder by its real path, resolved once: a module lies in it when the module's real path
// does, so a link on either side (a JAVA_HOME of /usr/lib/jvm/default-java, a build folder
// reached through a link) gives one answer. A path that cannot be resolved is taken as given.
class ResolvedFolder {
 public:
  // "" for none: it holds nothing.
  explicit ResolvedFolder(const char* path);

  // Whether the module, by its path as loaded (a dladdr name), lies in the folder. Allocates
  // nothing: it runs inside ThreadSanitizer's report hook and the VM's JNI calls.
  bool holds(const char* module) const;
  // The same for a path already resolved.
  bool holdsResolved(const char* real) const;

 private:
  char real_[PATH_MAX];  // ending in '/'
  size_t length_;        // 0 for none
};

class BuildFolder {
 public:
  // `path` is the build folder and `jdk` the JDK's home (wherever it is, under /opt as well as
  // /usr/lib/jvm; "" for none).
  BuildFolder(const char* path, const char* jdk);

  // The origin of a module by its path as loaded (a dladdr name). Allocates nothing.
  ModuleOrigin originOf(const char* module) const;

 private:
  ResolvedFolder root_;
  ResolvedFolder jdk_;
};

// The home of the JDK whose VM this process loaded (libjvm.so's path up to its lib/), as loaded,
// ending in '/'; "" when it cannot be told.
std::string loadedJdkHome();

// The path of the module that holds `address`, as loaded; "" when none does. The main program is
// "/proc/self/exe": the loader names it by its argv[0], which may be a bare name found on PATH
// or one relative to another folder. Allocates nothing.
const char* moduleOf(const void* address);

}  // namespace testsupport
