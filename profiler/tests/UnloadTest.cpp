#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace {

void unloadThenEndThread() {
  void* plugin = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) _exit(3);
  auto timeOneScope = reinterpret_cast<void (*)()>(dlsym(plugin, "timeOneScope"));
  std::mutex mutex;
  std::condition_variable changed;
  bool timed = false, unloaded = false;
  std::thread worker([&] {
    timeOneScope();
    std::unique_lock<std::mutex> lock(mutex);
    timed = true;
    changed.notify_all();
    changed.wait(lock, [&] { return unloaded; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return timed; });
  }
  dlclose(plugin);
  if (dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD) != nullptr) _exit(4);  // still loaded
  {
    std::lock_guard<std::mutex> lock(mutex);
    unloaded = true;
    changed.notify_all();
  }
  worker.join();
  _exit(0);
}

// A thread that used the profiler exits after the profiler was unloaded: its thread-exit merge
// must not run into unmapped code.
TEST(TraceProfilerUnloadTest, ThreadExitAfterUnloadIsSafe) {
  EXPECT_EXIT(unloadThenEndThread(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
