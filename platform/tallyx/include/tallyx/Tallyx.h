// Our layer for the analytics library tallyx: the analytics object modules share and the native
// peer of its Java holder com/velkor/tallyx/TallyxHolder.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tallyx/TallyxExport.h"
#include "zxjni/HybridData.h"

namespace velkor::tallyx {

class TALLYX_EXPORT Tallyx {
 public:
  virtual ~Tallyx();
  virtual void logEvent(const std::string& name);
  std::vector<std::string> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class TALLYX_EXPORT TallyxHolder : public jni::HybridPeer {
 public:
  static constexpr const char* kJavaClass = "com/velkor/tallyx/TallyxHolder";
  explicit TallyxHolder(std::shared_ptr<Tallyx> tallyx);
  ~TallyxHolder() override;
  virtual std::shared_ptr<Tallyx> getTallyx();

 private:
  std::shared_ptr<Tallyx> tallyx_;
};

}  // namespace velkor::tallyx
