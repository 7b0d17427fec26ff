// The interface of a normalized graph store: publish records into it, look up the fragment a
// tree shape reaches from a root, and subscribe to changes of such a fragment.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <graphkit/ServiceToken.h>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeSource.h"
#include "GraphStore/Tree.h"
#include "GraphStore/TreeShape.h"

namespace velkor::mobile::graphstore {

struct PublishOptions {
  // Label of the publish.
  std::string source;
  // Matching subscriptions are only marked, and notified by a later publish or flushDeferred.
  bool deferNotifications = false;
  // Incoming records replace stored ones instead of being merged into them.
  bool replace = false;
};

class GRAPHCORE_EXPORT GraphStore {
 public:
  struct Stats {
    int64_t mergeTimeMs = 0;
    int totalObservers = 0;
    int primaryKeysChanged = 0;
    int matchedObservers = 0;
    int notifiedObservers = 0;
    std::string text;

    // Times and changed keys add up; the observer counts are taken from `other` only in the
    // replace-observers form.
    Stats& accumulate(const Stats& other, bool replaceObservers = false);
  };

  // A subscriber to one fragment.
  class GRAPHCORE_EXPORT Subscription {
   public:
    virtual ~Subscription();
    virtual bool isActive() const = 0;
    virtual void onUpdate(const std::shared_ptr<const NodeSource>& data,
                          const PublishOptions& options) = 0;
    // True: the first notification waits for a publish or flushDeferred.
    virtual bool startsDeferred() const;
  };

  virtual ~GraphStore();

  virtual Stats publish(const NodeSource& nodes, const PublishOptions& options) = 0;
  virtual std::shared_ptr<const NodeSource> lookup(const NodeKey& key,
                                                   const std::shared_ptr<TreeShape>& shape,
                                                   const NodeSource& base) = 0;
  virtual std::shared_ptr<const NodeSource> lookup(const std::shared_ptr<const Record>& root,
                                                   const std::shared_ptr<TreeShape>& shape,
                                                   const NodeSource& base) = 0;
  // Null when the store and `base` together lack a field the shape asks for.
  virtual std::shared_ptr<const NodeSource> lookupComplete(const NodeKey& key,
                                                           const std::shared_ptr<TreeShape>& shape,
                                                           const NodeSource& base) = 0;
  // The tree's record is null when neither the store nor the tree's source holds it; consumers
  // of the tree check for that.
  virtual std::shared_ptr<Tree> lookupTree(const Tree& tree) = 0;
  virtual std::unique_ptr<ServiceToken> subscribe(
      const NodeKey& key, const NodeSource& source, const std::shared_ptr<TreeShape>& shape,
      const std::shared_ptr<Subscription>& subscription) = 0;
  virtual std::unique_ptr<ServiceToken> subscribe(
      const std::shared_ptr<const Record>& root, const NodeSource& source,
      const std::shared_ptr<TreeShape>& shape,
      const std::shared_ptr<Subscription>& subscription) = 0;
  virtual void ignoreHint(const NodeKey& key) = 0;
  virtual void clearCache() = 0;
  virtual void flush() = 0;
  virtual void pruneSubscriptions() = 0;
  virtual Stats flushDeferred(unsigned maxCount) = 0;
};

}  // namespace velkor::mobile::graphstore
