#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jni.h>

#include "testing/files/TempDir.h"
#include "testing/jvm/ModuleOrigin.h"

namespace testsupport {

std::ostream& operator<<(std::ostream& out, ModuleOrigin origin) {
  switch (origin) {
    case ModuleOrigin::kJdk:
      return out << "the JDK's";
    case ModuleOrigin::kProject:
      return out << "the project's";
    case ModuleOrigin::kSystem:
      return out << "the system's";
  }
  return out << "?";
}

namespace {

namespace fs = std::filesystem;

struct Case {
  std::string module;
  ModuleOrigin origin;
};

constexpr char kDebianJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";

void expectOrigins(const std::string& root, const std::vector<Case>& cases,
                   const std::string& jdk = kDebianJdk) {
  const BuildFolder folder(root.c_str(), jdk.c_str());
  for (const Case& c : cases) {
    EXPECT_EQ(folder.originOf(c.module.c_str()), c.origin)
        << c.module << " built in " << root << " against " << jdk;
  }
}

// Paths that need not exist: a module that cannot be resolved is judged by its name.
TEST(BuildFolderTest, TheProjectsModulesAreThoseInTheBuildFolderWhereverItIs) {
  for (const std::string root : {"/usr/local/src/lens/build", "/home/dev/lens/build"}) {
    expectOrigins(
        root, {
                  {root + "/testing/tests/jvm_test", ModuleOrigin::kProject},
                  {root + "/client/android/liblensfamily.so", ModuleOrigin::kProject},
                  {root + "-other/testing/tests/jvm_test", ModuleOrigin::kSystem},
                  {"/usr/lib/x86_64-linux-gnu/libc.so.6", ModuleOrigin::kSystem},
                  {"/lib/x86_64-linux-gnu/libstdc++.so.6", ModuleOrigin::kSystem},
                  {"/usr/lib/x86_64-linux-gnu/libtsan.so.2", ModuleOrigin::kSystem},
                  {"/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so", ModuleOrigin::kJdk},
                  {"/usr/lib/jvm/java-17-openjdk-amd64/lib/libjava.so", ModuleOrigin::kJdk},
              });
  }
}

// A JDK unpacked elsewhere: its class library's natives are the JDK's by the home of the VM
// loaded, not by a folder name of the system's.
TEST(BuildFolderTest, TheJdksModulesAreThoseBesideTheLoadedVmWhereverItIs) {
  const std::string root = "/home/dev/lens/build";
  for (const std::string jdk : {"/opt/jdk-17.0.9+9", "/home/dev/.sdkman/candidates/java/17"}) {
    expectOrigins(root,
                  {
                      {jdk + "/lib/server/libjvm.so", ModuleOrigin::kJdk},
                      {jdk + "/lib/libjava.so", ModuleOrigin::kJdk},
                      {jdk + "/lib/libnio.so", ModuleOrigin::kJdk},
                      {jdk + "-other/lib/libnio.so", ModuleOrigin::kSystem},
                      {"/usr/lib/x86_64-linux-gnu/libc.so.6", ModuleOrigin::kSystem},
                      {root + "/testing/tests/jvm_test", ModuleOrigin::kProject},
                  },
                  jdk);
  }
  // No JDK known: no folder stands for it.
  expectOrigins(root, {{"/usr/lib/x86_64-linux-gnu/libc.so.6", ModuleOrigin::kSystem}}, "");
}

// The hook's JDK: the home of the VM this binary loaded, which holds the class library's natives.
TEST(BuildFolderTest, TheJdkIsTheFolderOfTheVmThisProcessLoaded) {
  const std::string jdk = loadedJdkHome();
  const std::string vm = moduleOf(reinterpret_cast<void*>(&JNI_GetCreatedJavaVMs));
  ASSERT_NE(jdk, "");
  EXPECT_EQ(vm.rfind(jdk, 0), 0u) << vm;
  EXPECT_TRUE(fs::exists(jdk + "lib/libjava.so")) << jdk;
}

void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "module";
}

// Real files: the build folder, a module and the JDK each reached through a link are judged by
// where the link leads.
TEST(BuildFolderTest, LinksAreFollowedToTheRealFiles) {
  TempDir dir("module-origin");
  touch(dir.file("real/build/testing/tests/jvm_test"));
  touch(dir.file("outside/libc.so.6"));
  touch(dir.file("usr/lib/jvm/java-17/lib/libjava.so"));
  fs::create_directory_symlink(dir.file("real"), dir.file("link"));
  fs::create_symlink(dir.file("outside/libc.so.6"), dir.file("real/build/libc.so.6"));
  fs::create_directory_symlink(dir.file("usr/lib/jvm/java-17"), dir.file("default-java"));

  expectOrigins(dir.file("link/build"),
                {{dir.file("real/build/testing/tests/jvm_test"), ModuleOrigin::kProject}});
  expectOrigins(dir.file("real/build"),
                {
                    {dir.file("link/build/testing/tests/jvm_test"), ModuleOrigin::kProject},
                    {dir.file("real/build/libc.so.6"), ModuleOrigin::kSystem},
                    {dir.file("default-java/lib/libjava.so"), ModuleOrigin::kJdk},
                });
}

// A child run (runTestInChild) names its binary /proc/self/exe, and so does dladdr for its frames
// and globals.
TEST(BuildFolderTest, ThisTestBinaryIsTheProjectsByItsLink) {
  expectOrigins(TESTING_BUILD_ROOT, {{"/proc/self/exe", ModuleOrigin::kProject}});
}

}  // namespace
}  // namespace testsupport
