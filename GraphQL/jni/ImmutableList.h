// The Java immutable list that tree getters return, built through its builder: classes found
// once, method identifiers cached for the process.
#pragma once

#include <zxjni/Hybrid.h>

namespace velkor::graphservice_jni {

struct JImmutableList : jni::JObject {
  static constexpr const char* kJavaDescriptor = "Lcom/morrin/common/collect/ImmutableList;";
};

struct JImmutableListBuilder : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/morrin/common/collect/ImmutableList$Builder;";
};

// The empty list.
jni::local_ref<JImmutableList> emptyImmutableList();

// Collects elements in order, then builds the list.
class ImmutableListBuilder {
 public:
  ImmutableListBuilder();
  void add(jni::alias_ref<jni::JObject> element);
  jni::local_ref<JImmutableList> build();

 private:
  jni::local_ref<JImmutableListBuilder> builder_;
};

}  // namespace velkor::graphservice_jni
