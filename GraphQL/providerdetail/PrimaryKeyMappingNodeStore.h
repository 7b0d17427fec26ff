// A node store over another that remembers the class of every primary key it sees, on every
// put and every fetch, so that a bare key can be given its type (publishing plain maps of
// records needs that).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "GraphQL/providerdetail/GraphProviderDetailExport.h"
#include "GraphStore/NodeSource.h"
#include "GraphStore/TypeProxy.h"

namespace velkor::graphservice_jni::provider::detail {

class GRAPHPROVIDERDETAIL_EXPORT PrimaryKeyMappingNodeStore : public mobile::graphstore::NodeStore {
 public:
  explicit PrimaryKeyMappingNodeStore(std::shared_ptr<mobile::graphstore::NodeStore> inner);
  ~PrimaryKeyMappingNodeStore() override;

  // The type value last seen with the key; 0 for a key never seen.
  int typeForKey(const mobile::graphstore::FancyString& key) const;

  int size() const override;
  void advise(const std::set<mobile::graphstore::NodeKey>& keys) const override;
  std::shared_ptr<const mobile::graphstore::Record> fetchNode(
      const mobile::graphstore::NodeKey& key) const override;
  mobile::graphstore::NodeIterator begin() const override;
  mobile::graphstore::NodeIterator end() const override;
  std::shared_ptr<const mobile::graphstore::Record> put(
      const std::shared_ptr<const mobile::graphstore::Record>& record) override;
  void putAll(
      const std::vector<std::shared_ptr<const mobile::graphstore::Record>>& records) override;
  void clearCache() override;
  void maintain() override;

 private:
  void remember(const std::shared_ptr<const mobile::graphstore::Record>& record) const;

  std::shared_ptr<mobile::graphstore::NodeStore> inner_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, int> types_;
};

}  // namespace velkor::graphservice_jni::provider::detail
