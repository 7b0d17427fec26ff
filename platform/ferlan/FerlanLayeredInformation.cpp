/*
 * Stores shared records in a hash map by name; reading a missing name gives null and, unlike
 * operator[], adds no entry.
 */
#include "ferlan/FerlanLayeredInformation.h"

namespace velkor::ferlan {

LayeredObject::~LayeredObject() = default;

void FerlanLayeredInformation::set(const std::string& name, std::shared_ptr<LayeredObject> record) {
  records_[name] = std::move(record);
}

std::shared_ptr<LayeredObject> FerlanLayeredInformation::get(const std::string& name) const {
  auto found = records_.find(name);
  return found == records_.end() ? nullptr : found->second;
}

}  // namespace velkor::ferlan
