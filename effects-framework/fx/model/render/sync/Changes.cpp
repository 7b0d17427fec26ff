/*
 * Answers change queries from two sets; the everything flag covers document properties only, so an
 * external change counts only if it was added.
 */
#include "effects-framework/fx/model/render/sync/Changes.h"

namespace plimo::fx {

IChanges::~IChanges() = default;
ISynchronizer::~ISynchronizer() = default;

bool ChangeSet::hasExternalChange(ExternalChanges change) const {
  return externalChanges_.count(change) != 0;
}

bool ChangeSet::hasChange(int32_t propertyId) const {
  return all_ || changes_.count(propertyId) != 0;
}

void ChangeSet::clear() {
  all_ = false;
  changes_.clear();
  externalChanges_.clear();
}

}  // namespace plimo::fx
