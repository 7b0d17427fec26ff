// Times a few nested scopes on several threads and saves them as a trace: trace_demo [path].
#include <stdio.h>
#include <string>
#include <thread>
#include <vector>

#include "profiler/Profile.h"

namespace {

constexpr int kThreads = 4;
constexpr int kFramesPerThread = 3;

volatile double workSink = 0;  // keeps the busy work from being optimised away

void busyWork(int rounds) {
  double sum = 0;
  for (int i = 1; i <= rounds; ++i) sum += 1.0 / i;
  workSink = workSink + sum;
}

void renderFrames(int worker) {
  for (int frame = 0; frame < kFramesPerThread; ++frame) {
    Profile frameScope("frame " + std::to_string(frame) + " of worker " + std::to_string(worker));
    {
      Profile update("update");
      busyWork(200000);
    }
    {
      Profile draw("draw");
      busyWork(400000);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : "trace.json";
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i) workers.emplace_back(renderFrames, i);
  for (std::thread& worker : workers) worker.join();
  {
    Profile save("main thread work");
    busyWork(100000);
  }
  global_profiling_log.save(path);
  printf("trace written to %s\n", path.c_str());
  return 0;
}
