/*
 * Forwards each document event to a list of listeners that is fixed at construction. The event
 * list expands into one small method per event, and all of them end in the same template loop,
 * which alone decides order and null handling.
 */
#include "effects-framework/fx/model/DocumentEvents.h"

#include <utility>

namespace plimo::fx::model {

IDocumentEvents::~IDocumentEvents() = default;
DocumentEventsBase::~DocumentEventsBase() = default;

DocumentEventsBroadcaster::DocumentEventsBroadcaster(
    std::vector<std::shared_ptr<IDocumentEvents>> listeners)
    : listeners_(std::move(listeners)) {}

DocumentEventsBroadcaster::~DocumentEventsBroadcaster() = default;

template <typename Event, typename... Arguments>
void DocumentEventsBroadcaster::broadcast(Event event, const Arguments&... arguments) {
  for (const auto& listener : listeners_) {
    // Held for the call, so a listener that drops its last outside reference survives it.
    std::shared_ptr<IDocumentEvents> held = listener;
    // A null entry is skipped. The member pointer names a function of the interface, yet the call
    // still dispatches virtually to the listener's override.
    if (held) ((*held).*event)(arguments...);
  }
}

#define PLIMO_FX_BROADCAST_CHANGED(name, Type)                                          \
  void DocumentEventsBroadcaster::name(const Type& object, const int32_t& propertyId) { \
    broadcast(&IDocumentEvents::name, object, propertyId);                              \
  }
#define PLIMO_FX_BROADCAST_SHARED(name, Type)                                 \
  void DocumentEventsBroadcaster::name(const std::shared_ptr<Type>& object) { \
    broadcast(&IDocumentEvents::name, object);                                \
  }
// For example, onLayerAdded becomes a method that calls broadcast(&IDocumentEvents::onLayerAdded,
// object).
PLIMO_FX_DOCUMENT_EVENTS(PLIMO_FX_BROADCAST_CHANGED, PLIMO_FX_BROADCAST_SHARED)
#undef PLIMO_FX_BROADCAST_CHANGED
#undef PLIMO_FX_BROADCAST_SHARED

}  // namespace plimo::fx::model
