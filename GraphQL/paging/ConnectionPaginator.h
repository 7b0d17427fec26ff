// Loads the next page of a GraphQL connection (a paged list) known under a string key: the
// connection gives the page's query, which is marked so that the consistency manager delivers
// the page in the version the consistency holds and ends the query after the fresh answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "GraphQL/paging/GraphQLPagingExport.h"
#include "GraphQL/service/GraphQLService.h"

namespace velkor::graphql {

// A paged list that knows how to ask for its next page.
class GRAPHQLPAGING_EXPORT Connection {
 public:
  virtual ~Connection();
  virtual std::shared_ptr<GraphQLQuery> nextPageQuery(uint32_t pageSize) = 0;
};

// Connections by key. An entry is only used with its own lock held, and that lock is taken
// before the table's is let go, so an entry is never removed while in use.
class GRAPHQLPAGING_EXPORT ConnectionTable {
 public:
  struct Entry {
    std::mutex mutex;
    std::unique_ptr<Connection> connection;
    const void* creator = nullptr;
  };

  // Replaces the key's connection (null leaves the entry without one).
  void put(const std::string& key, std::unique_ptr<Connection> connection,
           const void* creator = nullptr);
  void remove(const std::string& key);

  std::unordered_map<std::string, std::unique_ptr<Entry>> entries;
  std::mutex mutex;
};

struct ConnectionStore {
  ConnectionTable* table = nullptr;
};

class GRAPHQLPAGING_EXPORT ConnectionPaginator {
 public:
  // Both must outlive the paginator's calls.
  ConnectionPaginator(ConnectionStore* connections, std::shared_ptr<GraphQLService> service);

  // An unknown key, or one without a connection: the error "Broken connection" (category 3,
  // domain "ConnectionManager", code 0) on `executor`, never inline; the token does nothing.
  // Failures of the connection or the service reach the caller as exceptions.
  std::unique_ptr<mobile::graphstore::ServiceToken> loadNextPage(
      const std::string& key, uint32_t pageSize,
      std::unique_ptr<GraphQLService::Callbacks> callbacks,
      std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor);

 private:
  ConnectionStore* connections;
  std::shared_ptr<GraphQLService> service;
};

}  // namespace velkor::graphql
