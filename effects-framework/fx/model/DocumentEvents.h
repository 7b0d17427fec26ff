// The document events: the 26 announcements through which changes of a running effect's
// document (script property sets, objects added or removed) reach the render graph's listeners,
// the do-nothing base a listener derives from, and the broadcaster over an ordered listener list.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx::model {

// Each event takes the model object concerned and a second item (for property changes the
// property's tag); the meaning of each number is set where it is raised and handled.
class FXENGINE_EXPORT IDocumentEvents {
 public:
  virtual void event0(void* object, int64_t detail) = 0;
  virtual void event1(void* object, int64_t detail) = 0;
  virtual void event2(void* object, int64_t detail) = 0;
  virtual void event3(void* object, int64_t detail) = 0;
  virtual void event4(void* object, int64_t detail) = 0;
  virtual void event5(void* object, int64_t detail) = 0;
  virtual void event6(void* object, int64_t detail) = 0;
  virtual void event7(void* object, int64_t detail) = 0;
  virtual void event8(void* object, int64_t detail) = 0;
  virtual void event9(void* object, int64_t detail) = 0;
  virtual void event10(void* object, int64_t detail) = 0;
  virtual void event11(void* object, int64_t detail) = 0;
  virtual void event12(void* object, int64_t detail) = 0;
  virtual void event13(void* object, int64_t detail) = 0;
  virtual void event14(void* object, int64_t detail) = 0;
  virtual void event15(void* object, int64_t detail) = 0;
  virtual void event16(void* object, int64_t detail) = 0;
  virtual void event17(void* object, int64_t detail) = 0;
  virtual void event18(void* object, int64_t detail) = 0;
  virtual void event19(void* object, int64_t detail) = 0;
  virtual void event20(void* object, int64_t detail) = 0;
  virtual void event21(void* object, int64_t detail) = 0;
  virtual void event22(void* object, int64_t detail) = 0;
  virtual void event23(void* object, int64_t detail) = 0;
  virtual void event24(void* object, int64_t detail) = 0;
  virtual void event25(void* object, int64_t detail) = 0;
  virtual ~IDocumentEvents();
};

class FXENGINE_EXPORT DocumentEventsBase : public IDocumentEvents {
 public:
  void event0(void*, int64_t) override {}
  void event1(void*, int64_t) override {}
  void event2(void*, int64_t) override {}
  void event3(void*, int64_t) override {}
  void event4(void*, int64_t) override {}
  void event5(void*, int64_t) override {}
  void event6(void*, int64_t) override {}
  void event7(void*, int64_t) override {}
  void event8(void*, int64_t) override {}
  void event9(void*, int64_t) override {}
  void event10(void*, int64_t) override {}
  void event11(void*, int64_t) override {}
  void event12(void*, int64_t) override {}
  void event13(void*, int64_t) override {}
  void event14(void*, int64_t) override {}
  void event15(void*, int64_t) override {}
  void event16(void*, int64_t) override {}
  void event17(void*, int64_t) override {}
  void event18(void*, int64_t) override {}
  void event19(void*, int64_t) override {}
  void event20(void*, int64_t) override {}
  void event21(void*, int64_t) override {}
  void event22(void*, int64_t) override {}
  void event23(void*, int64_t) override {}
  void event24(void*, int64_t) override {}
  void event25(void*, int64_t) override {}
  ~DocumentEventsBase() override;
};

// Passes every event to each listener in list order; a listener that throws ends the broadcast.
class FXENGINE_EXPORT DocumentEventsBroadcaster final : public IDocumentEvents {
 public:
  explicit DocumentEventsBroadcaster(std::vector<std::shared_ptr<IDocumentEvents>> listeners);
  ~DocumentEventsBroadcaster() override;

  void event0(void* object, int64_t detail) override;
  void event1(void* object, int64_t detail) override;
  void event2(void* object, int64_t detail) override;
  void event3(void* object, int64_t detail) override;
  void event4(void* object, int64_t detail) override;
  void event5(void* object, int64_t detail) override;
  void event6(void* object, int64_t detail) override;
  void event7(void* object, int64_t detail) override;
  void event8(void* object, int64_t detail) override;
  void event9(void* object, int64_t detail) override;
  void event10(void* object, int64_t detail) override;
  void event11(void* object, int64_t detail) override;
  void event12(void* object, int64_t detail) override;
  void event13(void* object, int64_t detail) override;
  void event14(void* object, int64_t detail) override;
  void event15(void* object, int64_t detail) override;
  void event16(void* object, int64_t detail) override;
  void event17(void* object, int64_t detail) override;
  void event18(void* object, int64_t detail) override;
  void event19(void* object, int64_t detail) override;
  void event20(void* object, int64_t detail) override;
  void event21(void* object, int64_t detail) override;
  void event22(void* object, int64_t detail) override;
  void event23(void* object, int64_t detail) override;
  void event24(void* object, int64_t detail) override;
  void event25(void* object, int64_t detail) override;

 private:
  void broadcast(void (IDocumentEvents::*event)(void*, int64_t), void* object, int64_t detail);

  const std::vector<std::shared_ptr<IDocumentEvents>> listeners_;
};

// Raises event `number` (0 to 25); any other number throws std::out_of_range.
FXENGINE_EXPORT void raiseDocumentEvent(IDocumentEvents& events, int number, void* object,
                                        int64_t detail);

}  // namespace plimo::fx::model
