// An I/O error at a chosen write of a SQLite store, for tests of what the client does when its
// store fails under it: a file system layer wrapping the process's default one counts the write
// transactions on one database (its file, journal and log) and fails the first write of the one
// it was told to, as a full or failing disk would. Every connection the process opens after
// installation goes through it, the product's own included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace brannic::testing {

class StoreWriteFaults {
 public:
  virtual ~StoreWriteFaults() = default;

  // From now on the `nth` write transaction (1 on) on `database` fails at its first write with
  // SQLITE_IOERR_WRITE; the count starts again. 0 fails none and only counts.
  virtual void FailTransaction(const std::string& database, int64_t nth) = 0;
  // The write transactions counted since FailTransaction.
  virtual int64_t transactions() const = 0;
  // Whether the chosen transaction came and its write failed.
  virtual bool struck() const = 0;
};

// The process's one instance; the first call installs the layer as the default file system.
std::shared_ptr<StoreWriteFaults> InstallStoreWriteFaults();

}  // namespace brannic::testing
