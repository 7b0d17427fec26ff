// The native peer of the Java Tree: one shared tree, read field by field by the natives, and
// the two functions other binding code uses to unwrap a Java tree or wrap a native one.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include <zxjni/Hybrid.h>

#include "GraphQL/jni/GraphJniExport.h"
#include "GraphStore/Tree.h"

namespace velkor::graphservice_jni {

class GRAPHJNI_EXPORT TreeHybrid : public jni::HybridClass<TreeHybrid> {
 public:
  static constexpr const char* kJavaDescriptor = "Lcom/velkor/graphservice/Tree;";

  // `tree` may be empty: every getter then gives its no-tree result.
  explicit TreeHybrid(std::shared_ptr<mobile::graphstore::Tree> tree);
  ~TreeHybrid() override;

  const std::shared_ptr<mobile::graphstore::Tree>& nativeTree() const { return tree_; }

  // The peer's tree. A null peer or an empty tree throws java/lang/NullPointerException
  // "Must pass non-null pointer to <operation>".
  static const std::shared_ptr<mobile::graphstore::Tree>& tree(const TreeHybrid* peer,
                                                               const char* operation);
  // A new Java object of `type` (Tree or a subclass with the constructor taking HybridData)
  // whose peer shares `tree`. A null class throws java/lang/NullPointerException.
  static jni::local_ref<jni::JObject> fromNativeTree(std::shared_ptr<mobile::graphstore::Tree> tree,
                                                     jni::alias_ref<jni::JClass> type);
  // What fromNativeTree refuses about `type`, thrown before any tree is given up.
  static void checkTreeClass(jni::alias_ref<jni::JClass> type);

  static void registerNatives();

 private:
  std::shared_ptr<mobile::graphstore::Tree> tree_;
};

// The debug text of a tree: "<Type:key" then, when deep, one line per field, then ">".
GRAPHJNI_EXPORT void printTree(std::ostream& out, const mobile::graphstore::Tree& tree, bool deep);
GRAPHJNI_EXPORT std::string treeToString(const mobile::graphstore::Tree& tree);

}  // namespace velkor::graphservice_jni
