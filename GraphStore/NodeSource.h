// Sets of keyed records: sources to read them by key (and, for some, to iterate them), sinks to
// store them, and stores that are both. A source holds only records that have a primary key.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "GraphStore/GraphCoreExport.h"
#include "GraphStore/NodeKey.h"

namespace velkor::mobile::graphstore {

class Record;

// A handle over a shared position; copies of a handle advance together. Empty handles are equal
// to each other and to no other handle.
class GRAPHCORE_EXPORT NodeIterator {
 public:
  class GRAPHCORE_EXPORT Impl {
   public:
    virtual ~Impl();
    virtual bool equals(const Impl& other) const = 0;
    virtual std::shared_ptr<const Record> current() const = 0;
    virtual void advance() = 0;
  };

  NodeIterator() = default;
  explicit NodeIterator(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  bool operator==(const NodeIterator& other) const;
  bool operator!=(const NodeIterator& other) const { return !(*this == other); }
  std::shared_ptr<const Record> operator*() const { return impl_->current(); }
  NodeIterator& operator++() {
    impl_->advance();
    return *this;
  }

 private:
  std::shared_ptr<Impl> impl_;
};

class GRAPHCORE_EXPORT NodeSource {
 public:
  virtual ~NodeSource();
  // Number of records; sources that do not count report 0.
  virtual int size() const = 0;
  // A hint that `keys` will be fetched soon.
  virtual void advise(const std::set<NodeKey>& keys) const;
  // Null when absent.
  virtual std::shared_ptr<const Record> fetchNode(const NodeKey& key) const = 0;
  // The records found, in key order.
  virtual std::vector<std::shared_ptr<const Record>> fetchNodes(
      const std::set<NodeKey>& keys) const;
  // Sources that cannot iterate give empty handles from both.
  virtual NodeIterator begin() const = 0;
  virtual NodeIterator end() const = 0;
};

class GRAPHCORE_EXPORT NodeSink {
 public:
  virtual ~NodeSink();
  // Stores a record; returns the record the sink keeps.
  virtual std::shared_ptr<const Record> put(const std::shared_ptr<const Record>& record) = 0;
  virtual void putAll(const std::vector<std::shared_ptr<const Record>>& records);
};

class GRAPHCORE_EXPORT NodeStore : public NodeSource, public NodeSink {
 public:
  ~NodeStore() override;
  virtual void clearCache();
  virtual void maintain();
};

}  // namespace velkor::mobile::graphstore
