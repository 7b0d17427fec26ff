// The change filter of scene synchronisation and its one stateless form that counts every node
// as changed, which the scene-object synchroniser uses when it synchronises all nodes at once.
#pragma once

#include <cstdint>

#include "effects-framework/FxEngineExport.h"

namespace plimo::fx {

class FXENGINE_EXPORT INodeChangeFilter {
 public:
  // Whether the property of that identifier changed since the last synchronisation.
  virtual bool isPropertyChanged(int32_t propertyId) const = 0;
  virtual ~INodeChangeFilter();
  // Whether anything of the node changed.
  virtual bool isNodeChanged() const = 0;
};

class FXENGINE_EXPORT AllNodesChangedFilter final : public INodeChangeFilter {
 public:
  bool isPropertyChanged(int32_t) const override { return true; }
  bool isNodeChanged() const override { return true; }
};

}  // namespace plimo::fx
