/*
 * Keeps connections in a table and turns a page request into one call on the service. Two kinds of
 * lock are taken in one order, the table's and then the entry's, by put, remove and loadNextPage
 * alike, so these three cannot deadlock on each other. loadNextPage gives the table back once it
 * holds the entry, and it holds neither lock when it calls the service.
 */
#include "GraphQL/paging/ConnectionPaginator.h"

#include <stdexcept>
#include <utility>

namespace velkor::graphql {

Connection::~Connection() = default;

void ConnectionTable::put(const std::string& key, std::unique_ptr<Connection> connection,
                          const void* creator) {
  std::lock_guard<std::mutex> tableLock(mutex);
  auto& entry = entries[key];
  if (!entry) entry = std::make_unique<Entry>();
  // Declared outside the inner block so that the old connection is destroyed after the entry's
  // lock is let go; the table's lock is still held then.
  std::unique_ptr<Connection> replaced;
  {
    std::lock_guard<std::mutex> entryLock(entry->mutex);
    replaced = std::exchange(entry->connection, std::move(connection));
    entry->creator = creator;
  }
}

void ConnectionTable::remove(const std::string& key) {
  std::unique_ptr<Entry> removed;
  std::lock_guard<std::mutex> tableLock(mutex);
  auto found = entries.find(key);
  if (found == entries.end()) return;
  // Waits for a page query under way on the entry.
  std::lock_guard<std::mutex> entryLock(found->second->mutex);
  removed = std::move(found->second);
  entries.erase(found);
  // The locks, declared after `removed`, are released before the entry goes.
}

ConnectionPaginator::ConnectionPaginator(ConnectionStore* connections,
                                         std::shared_ptr<GraphQLService> service)
    : connections(connections), service(std::move(service)) {}

std::unique_ptr<mobile::graphstore::ServiceToken> ConnectionPaginator::loadNextPage(
    const std::string& key, uint32_t pageSize, std::unique_ptr<GraphQLService::Callbacks> callbacks,
    std::shared_ptr<mobile::omnil::executor::SerialExecutor> executor) {
  ConnectionTable& table = *connections->table;
  std::unique_lock<std::mutex> tableLock(table.mutex);
  auto found = table.entries.find(key);
  ConnectionTable::Entry* entry = found == table.entries.end() ? nullptr : found->second.get();
  std::unique_lock<std::mutex> entryLock;
  // The table stays locked during this wait, so remove cannot take the entry away between the
  // lookup and the lock.
  if (entry) entryLock = std::unique_lock<std::mutex>(entry->mutex);
  tableLock.unlock();

  if (!entry || !entry->connection) {
    // Let go first, so that the executor and the callbacks do not run under the entry's lock.
    entryLock = {};
    executor->add([callbacks = std::move(callbacks)]() mutable {
      callbacks->error(ferlan::FerlanError{ferlan::kFerlanErrorUser, "ConnectionManager", 0,
                                           "Broken connection"});
      // Destroys the callbacks within the task, not whenever the executor drops the finished task.
      callbacks.reset();
    });
    return mobile::graphstore::ServiceTokenUtil::emptyToken();
  }
  std::shared_ptr<GraphQLQuery> query = entry->connection->nextPageQuery(pageSize);
  entryLock.unlock();
  if (!query) throw std::runtime_error("Connection gave no query for its next page");

  // A hint the query already carries under this name is replaced, whatever its flags.
  query->layeredInformation().set(GraphQLConsistencyHintParams::kName,
                                  std::make_shared<GraphQLConsistencyHintParams>(true, true));
  return service->handleQuery(query, std::move(callbacks), std::move(executor));
}

}  // namespace velkor::graphql
