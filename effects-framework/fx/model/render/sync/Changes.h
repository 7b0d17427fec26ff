// What changed since the last synchronisation: document property identifiers, changes from
// outside the document (tracking data, device state, sizes) and the "everything" flag, and the
// interface of the objects the sync controller runs.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "effects-framework/FxEngineExport.h"
#include "effects-framework/common/shared_ref.h"
#include "effects-framework/scene/Node.h"

namespace plimo::fx {

enum class ExternalChanges : int32_t {
  Materials = 1,
  Prefabs = 2,
  Fonts = 3,
  Body = 4,
  Face = 5,
  Hand = 6,
  DeviceRotation = 7,
  CameraFacing = 8,
  OpticalFlow = 9,
  WorldTrackerCamera = 10,
  Frame = 11,
  OutputSize = 12,
  Layers = 13,
  SafeArea = 14,
};

class FXENGINE_EXPORT IChanges {
 public:
  virtual bool hasExternalChange(ExternalChanges change) const = 0;
  virtual ~IChanges();
  virtual bool hasChange(int32_t propertyId) const = 0;
};

struct ExternalChangesHash {
  size_t operator()(ExternalChanges change) const { return static_cast<size_t>(change); }
};

class FXENGINE_EXPORT ChangeSet : public IChanges {
 public:
  using ExternalSet = std::unordered_set<ExternalChanges, ExternalChangesHash>;

  bool hasExternalChange(ExternalChanges change) const override;
  // Everything counts as changed while `all` is set.
  bool hasChange(int32_t propertyId) const override;

  void setAll() { all_ = true; }
  bool isAll() const { return all_; }
  void addChange(int32_t propertyId) { changes_.insert(propertyId); }
  void addExternalChange(ExternalChanges change) { externalChanges_.insert(change); }
  const ExternalSet& externalChanges() const { return externalChanges_; }
  const std::unordered_set<int32_t>& changes() const { return changes_; }
  void clear();

 private:
  bool all_ = false;
  std::unordered_set<int32_t> changes_;
  ExternalSet externalChanges_;
};

class FXENGINE_EXPORT ISynchronizer {
 public:
  virtual void synchronize() = 0;
  virtual ~ISynchronizer();
  virtual const shared_ref<scene::Node>& getNode() const = 0;
};

}  // namespace plimo::fx
