// Counts every heap allocation of the process, so that performing a prepared graph can be shown
// to allocate nothing.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "effects-framework/common/composer/Component.h"
#include "effects-framework/common/composer/tests/ComposerFixtures.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
// The standard library's temporary buffers come from the nothrow form and go back through the
// plain delete above, so it must take memory from the same place.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace plimo::composer {
namespace {

// Reads its input through the connection and writes its output, as reactive operators do.
class AddOne : public Action {
 public:
  void perform(ComponentPtr self, ContextPtr) override {
    double sum = 1.0;
    const PortPtr& input = self->getInputs()[0];
    if (auto connection = input->getConnection()) {
      sum += boost::get<double>(connection->getInput()->value);
    }
    self->getOutputs()[0]->value = sum;
  }
};

TEST(PerformAllocationTest, PerformingAPreparedGraphAllocatesNothing) {
  std::vector<std::string> log;
  auto root = testing::makeComponent("root", log, 0, 0);
  root->setAction(nullptr);
  std::vector<ComponentPtr> chain;
  for (int i = 0; i < 50; ++i) {
    auto component = testing::makeComponent("n", log);
    component->setAction(std::make_shared<AddOne>());
    root->addComponent(component);
    if (!chain.empty()) root->connect(chain.back()->getOutput(0), component->getInput(0));
    chain.push_back(component);
  }
  ContextPtr context = std::make_shared<testing::RecordingContext>();
  root->generateCode(context);
  root->perform(context, 2);

  const long before = allocations.load();
  for (int tick = 0; tick < 10; ++tick) root->perform(context, 2);
  const long during = allocations.load() - before;
  EXPECT_EQ(during, 0);
  EXPECT_EQ(boost::get<double>(chain.back()->getOutput(0)->value), 50.0);
}

}  // namespace
}  // namespace plimo::composer
