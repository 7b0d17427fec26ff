#include "effects-framework/fx/model/DocumentEvents.h"

#include <stdexcept>
#include <utility>

namespace plimo::fx::model {

IDocumentEvents::~IDocumentEvents() = default;
DocumentEventsBase::~DocumentEventsBase() = default;

DocumentEventsBroadcaster::DocumentEventsBroadcaster(
    std::vector<std::shared_ptr<IDocumentEvents>> listeners)
    : listeners_(std::move(listeners)) {}

DocumentEventsBroadcaster::~DocumentEventsBroadcaster() = default;

void DocumentEventsBroadcaster::broadcast(void (IDocumentEvents::*event)(void*, int64_t),
                                          void* object, int64_t detail) {
  for (const auto& listener : listeners_) {
    // Held for the call, so a listener that drops its last outside reference survives it.
    std::shared_ptr<IDocumentEvents> held = listener;
    if (held) ((*held).*event)(object, detail);
  }
}

void DocumentEventsBroadcaster::event0(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event0, object, detail);
}
void DocumentEventsBroadcaster::event1(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event1, object, detail);
}
void DocumentEventsBroadcaster::event2(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event2, object, detail);
}
void DocumentEventsBroadcaster::event3(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event3, object, detail);
}
void DocumentEventsBroadcaster::event4(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event4, object, detail);
}
void DocumentEventsBroadcaster::event5(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event5, object, detail);
}
void DocumentEventsBroadcaster::event6(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event6, object, detail);
}
void DocumentEventsBroadcaster::event7(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event7, object, detail);
}
void DocumentEventsBroadcaster::event8(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event8, object, detail);
}
void DocumentEventsBroadcaster::event9(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event9, object, detail);
}
void DocumentEventsBroadcaster::event10(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event10, object, detail);
}
void DocumentEventsBroadcaster::event11(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event11, object, detail);
}
void DocumentEventsBroadcaster::event12(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event12, object, detail);
}
void DocumentEventsBroadcaster::event13(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event13, object, detail);
}
void DocumentEventsBroadcaster::event14(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event14, object, detail);
}
void DocumentEventsBroadcaster::event15(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event15, object, detail);
}
void DocumentEventsBroadcaster::event16(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event16, object, detail);
}
void DocumentEventsBroadcaster::event17(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event17, object, detail);
}
void DocumentEventsBroadcaster::event18(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event18, object, detail);
}
void DocumentEventsBroadcaster::event19(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event19, object, detail);
}
void DocumentEventsBroadcaster::event20(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event20, object, detail);
}
void DocumentEventsBroadcaster::event21(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event21, object, detail);
}
void DocumentEventsBroadcaster::event22(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event22, object, detail);
}
void DocumentEventsBroadcaster::event23(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event23, object, detail);
}
void DocumentEventsBroadcaster::event24(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event24, object, detail);
}
void DocumentEventsBroadcaster::event25(void* object, int64_t detail) {
  broadcast(&IDocumentEvents::event25, object, detail);
}

void raiseDocumentEvent(IDocumentEvents& events, int number, void* object, int64_t detail) {
  switch (number) {
    case 0:
      events.event0(object, detail);
      return;
    case 1:
      events.event1(object, detail);
      return;
    case 2:
      events.event2(object, detail);
      return;
    case 3:
      events.event3(object, detail);
      return;
    case 4:
      events.event4(object, detail);
      return;
    case 5:
      events.event5(object, detail);
      return;
    case 6:
      events.event6(object, detail);
      return;
    case 7:
      events.event7(object, detail);
      return;
    case 8:
      events.event8(object, detail);
      return;
    case 9:
      events.event9(object, detail);
      return;
    case 10:
      events.event10(object, detail);
      return;
    case 11:
      events.event11(object, detail);
      return;
    case 12:
      events.event12(object, detail);
      return;
    case 13:
      events.event13(object, detail);
      return;
    case 14:
      events.event14(object, detail);
      return;
    case 15:
      events.event15(object, detail);
      return;
    case 16:
      events.event16(object, detail);
      return;
    case 17:
      events.event17(object, detail);
      return;
    case 18:
      events.event18(object, detail);
      return;
    case 19:
      events.event19(object, detail);
      return;
    case 20:
      events.event20(object, detail);
      return;
    case 21:
      events.event21(object, detail);
      return;
    case 22:
      events.event22(object, detail);
      return;
    case 23:
      events.event23(object, detail);
      return;
    case 24:
      events.event24(object, detail);
      return;
    case 25:
      events.event25(object, detail);
      return;
    default:
      throw std::out_of_range("no document event of that number");
  }
}

}  // namespace plimo::fx::model
