#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "effects-framework/renderer/NullShaderLogger.h"

namespace plimo::renderer {
namespace {

TEST(NullShaderLoggerTest, AcceptsAnyReport) {
  NullShaderLogger logger;
  const std::string messages[] = {"", "ERROR: 0:1: syntax error\nERROR: 0:2: 'x' undeclared\n",
                                  std::string("nul\0inside", 10)};
  for (const std::string& message : messages) {
    for (int32_t kind : {0, 1, -7}) EXPECT_NO_THROW(logger.log(kind, message));
  }
}

TEST(NullShaderLoggerTest, ConcurrentCallsAndDeletionThroughTheInterface) {
  std::shared_ptr<IShaderLogger> sink = std::make_shared<NullShaderLogger>();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([sink] {
      for (int n = 0; n < 1000; ++n) sink->log(0, "link failed");
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::unique_ptr<IShaderLogger> owned(new NullShaderLogger);
  owned.reset();
  EXPECT_EQ(owned, nullptr);
}

}  // namespace
}  // namespace plimo::renderer
