// Native peer of the Java class com/velkor/ferlan/iface/FerlanServiceHolder: hands out the
// HTTP service that Java modules share.
#pragma once

#include <memory>

#include "ferlan/Ferlan.h"
#include "zxjni/HybridData.h"

namespace velkor::ferlan {

class FERLAN_EXPORT FerlanServiceHolder : public jni::HybridPeer {
 public:
  static constexpr const char* kJavaClass = "com/velkor/ferlan/iface/FerlanServiceHolder";
  explicit FerlanServiceHolder(std::shared_ptr<FerlanService> service);
  ~FerlanServiceHolder() override;
  virtual std::shared_ptr<FerlanService> getFerlanService();

 private:
  std::shared_ptr<FerlanService> service_;
};

}  // namespace velkor::ferlan
