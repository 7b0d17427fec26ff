#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects-framework/fx/model/DocumentEvents.h"

namespace plimo::fx::model {
namespace {

// Records event 7 and event 24 of whichever listener it is.
class Recording : public DocumentEventsBase {
 public:
  Recording(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void event7(void* object, int64_t detail) override {
    log_.push_back(name_ + " 7 " + std::to_string(reinterpret_cast<uintptr_t>(object)) + " " +
                   std::to_string(detail));
  }
  void event24(void*, int64_t detail) override {
    if (detail < 0) throw std::runtime_error("refused");
    log_.push_back(name_ + " 24");
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(DocumentEvents, BroadcastReachesListenersInOrder) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recording>("A", log);
  auto b = std::make_shared<Recording>("B", log);
  DocumentEventsBroadcaster broadcaster({a, b});
  int object = 0;
  const std::string address = std::to_string(reinterpret_cast<uintptr_t>(&object));
  broadcaster.event7(&object, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"A 7 " + address + " 3", "B 7 " + address + " 3"}));

  // Events a listener does not override do nothing; the number selects the operation.
  log.clear();
  for (int k = 0; k < 26; ++k) raiseDocumentEvent(broadcaster, k, &object, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"A 7 " + address + " 1", "B 7 " + address + " 1", "A 24",
                                           "B 24"}));
  EXPECT_THROW(raiseDocumentEvent(broadcaster, 26, &object, 1), std::out_of_range);

  // A throwing listener stops the broadcast.
  log.clear();
  EXPECT_THROW(broadcaster.event24(&object, -1), std::runtime_error);
  EXPECT_TRUE(log.empty());
}

TEST(DocumentEvents, EmptyBroadcasterAcceptsEverything) {
  DocumentEventsBroadcaster broadcaster({});
  for (int k = 0; k < 26; ++k) raiseDocumentEvent(broadcaster, k, nullptr, 0);
}

TEST(DocumentEvents, ListenersAreSharedAndKeptAlive) {
  std::vector<std::string> log;
  auto a = std::make_shared<Recording>("A", log);
  std::weak_ptr<Recording> weak = a;
  {
    std::vector<std::shared_ptr<IDocumentEvents>> listeners{a};
    DocumentEventsBroadcaster broadcaster(listeners);
    listeners.clear();
    a.reset();
    EXPECT_FALSE(weak.expired());
    broadcaster.event24(nullptr, 0);
  }
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(log, std::vector<std::string>{"A 24"});
}

}  // namespace
}  // namespace plimo::fx::model
