/*
 * Expands the document-event list into recording methods that all append to events_, which names()
 * reads back in arrival order.
 */
#include "testing/effects/DocumentEventsSpy.h"

#include "effects-framework/fx/model/Model.h"

namespace plimo::fxtest {

using namespace fx::model;

std::vector<std::string> DocumentEventsSpy::names() const {
  std::vector<std::string> result;
  result.reserve(events_.size());
  for (const Event& event : events_) result.push_back(event.name);
  return result;
}

// #name turns the method's own name into the recorded text, so the two cannot drift apart.
#define PLIMO_FX_RECORD_CHANGED(name, Type)                                     \
  void DocumentEventsSpy::name(const Type& object, const int32_t& propertyId) { \
    events_.push_back({#name, &object, propertyId});                            \
  }
// Stores the bare address, which does not keep the object alive; a null pointer is recorded as
// null.
#define PLIMO_FX_RECORD_SHARED(name, Type)                            \
  void DocumentEventsSpy::name(const std::shared_ptr<Type>& object) { \
    events_.push_back({#name, object.get(), std::nullopt});           \
  }
PLIMO_FX_DOCUMENT_EVENTS(PLIMO_FX_RECORD_CHANGED, PLIMO_FX_RECORD_SHARED)
#undef PLIMO_FX_RECORD_CHANGED
#undef PLIMO_FX_RECORD_SHARED

}  // namespace plimo::fxtest
