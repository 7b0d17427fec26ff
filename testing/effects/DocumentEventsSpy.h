// A document-event listener for tests: records every event with the object's address and, for
// "changed" events, the property id, in arrival order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects-framework/fx/model/DocumentEvents.h"

namespace plimo::fxtest {

class DocumentEventsSpy : public fx::model::IDocumentEvents {
 public:
  struct Event {
    // The operation's name, "onMaterialChanged" and so on.
    std::string name;
    const void* object = nullptr;
    std::optional<int32_t> propertyId;
  };

  const std::vector<Event>& events() const { return events_; }
  // The names in order.
  std::vector<std::string> names() const;
  void clear() { events_.clear(); }

  PLIMO_FX_DOCUMENT_EVENT_OVERRIDES

 private:
  std::vector<Event> events_;
};

}  // namespace plimo::fxtest
