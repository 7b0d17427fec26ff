#include "tallyx/Tallyx.h"

namespace velkor::tallyx {

Tallyx::~Tallyx() = default;

void Tallyx::logEvent(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(name);
}

std::vector<std::string> Tallyx::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

TallyxHolder::TallyxHolder(std::shared_ptr<Tallyx> tallyx) : tallyx_(std::move(tallyx)) {}
TallyxHolder::~TallyxHolder() = default;
std::shared_ptr<Tallyx> TallyxHolder::getTallyx() { return tallyx_; }

}  // namespace velkor::tallyx
