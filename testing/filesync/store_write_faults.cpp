/*
 * Wraps SQLite's default VFS so that a chosen write transaction on one database fails at its first
 * log write. Once InstallStoreWriteFaults has registered the layer, Open wraps files as SQLite
 * opens them, ShmLock counts transactions by watching the writer lock, and Write asks the shared
 * Faults object whether to fail. The remaining file calls go straight to the real file.
 * FailTransaction picks the database and the transaction and starts the count anew, so a test
 * calls it after installing and before the writes it wants to hit.
 */
#include "testing/filesync/store_write_faults.h"

#include <mutex>
#include <vector>

#include <sqlite3.h>

namespace brannic::testing {
namespace {

// The WAL's writer lock is the first of the shared-memory locks: a write transaction holds it
// exclusively from its first write to its end.
constexpr int kWriterLock = 0;

// SQLite sees only `base`, which must stay the first member so that a sqlite3_file pointer can be
// cast to FaultFile. The real file's own storage follows directly behind this struct in the same
// allocation.
struct FaultFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* name;  // SQLite keeps it while the file is open
  int flags;
};

class Faults : public StoreWriteFaults {
 public:
  void FailTransaction(const std::string& database, int64_t nth) override {
    // SQLite opens files by full path, so the name is resolved the same way for the later
    // comparison; if that fails, the name is used as given. The extra byte is for the terminator.
    std::vector<char> full(static_cast<size_t>(real_->mxPathname) + 1, '\0');
    std::string name = database;
    if (real_->xFullPathname(real_, database.c_str(), static_cast<int>(full.size()), full.data()) ==
        SQLITE_OK) {
      name = full.data();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    database_ = name;
    // Counts from 1, beginning after this call: with 2, the next write transaction passes and the
    // one after it fails. With 0 or less none fails, but transactions are still counted.
    nth_ = nth;
    transactions_ = 0;
    struck_ = false;
    failing_ = false;
  }

  int64_t transactions() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return transactions_;
  }

  bool struck() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return struck_;
  }

  // The main file of the watched database: its locks mark the transactions.
  bool IsDatabase(const FaultFile& file) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A temporary file may have no name, and an empty `database_` means that nothing is watched
    // yet.
    return (file.flags & SQLITE_OPEN_MAIN_DB) != 0 && file.name != nullptr && !database_.empty() &&
           database_ == file.name;
  }

  // Its write-ahead log or rollback journal: where a transaction's writes go.
  bool IsLog(const FaultFile& file) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The hyphen keeps similar names apart: for "/t/a.db", "/t/a.db-wal" matches and
    // "/t/a.db2-wal" does not.
    return (file.flags & (SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0 &&
           file.name != nullptr && !database_.empty() &&
           std::string(file.name).rfind(database_ + "-", 0) == 0;
  }

  void WriterLocked(bool locked) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (locked) {
      ++transactions_;
      failing_ = nth_ > 0 && transactions_ == nth_;
    } else {
      // Disarms a chosen transaction that ended without writing; otherwise the failure would hit a
      // later one.
      failing_ = false;
    }
  }

  // Asking uses up the failure: it disarms before answering true, so one write fails and the
  // following ones, such as those of a retry, go through.
  bool FailsWrite() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failing_) return false;
    failing_ = false;
    struck_ = true;
    return true;
  }

  // These three are filled in before the layer is registered and not changed afterwards, so they
  // are read without the mutex.
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_[4]{};  // by the real file's version

 private:
  mutable std::mutex mutex_;
  std::string database_;
  int64_t nth_ = 0;
  int64_t transactions_ = 0;
  bool struck_ = false;
  bool failing_ = false;  // the chosen transaction is open and has not written yet
};

// SQLite's callbacks reach the state through this plain pointer; the static shared_ptr in
// InstallStoreWriteFaults owns the object.
Faults* faults = nullptr;

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int Close(sqlite3_file* file) {
  const int result = Real(file)->pMethods->xClose(Real(file));
  // To SQLite, null methods mean that the file is not open.
  file->pMethods = nullptr;
  return result;
}
int Read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  return Real(file)->pMethods->xRead(Real(file), data, amount, offset);
}
int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  // IsLog must be asked first, since FailsWrite uses up the failure and a write to another file
  // would otherwise spend it. A failed write never reaches the real file.
  if (faults->IsLog(*reinterpret_cast<FaultFile*>(file)) && faults->FailsWrite()) {
    return SQLITE_IOERR_WRITE;
  }
  return Real(file)->pMethods->xWrite(Real(file), data, amount, offset);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int Sync(sqlite3_file* file, int flags) { return Real(file)->pMethods->xSync(Real(file), flags); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int Lock(sqlite3_file* file, int level) { return Real(file)->pMethods->xLock(Real(file), level); }
int Unlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int SectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
int ShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), region, size, extend, out);
}
int ShmLock(sqlite3_file* file, int offset, int n, int flags) {
  const int result = Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
  // One call can cover a range of locks: offset 0 with n 1 includes the writer lock, offset 3 with
  // n 5 does not.
  const bool writer = offset <= kWriterLock && kWriterLock < offset + n;
  // Only a lock really obtained counts, so an attempt that ends busy does not advance the count.
  // Shared locks are ignored, and unlocking comes through this same call without SQLITE_SHM_LOCK.
  if (writer && result == SQLITE_OK && (flags & SQLITE_SHM_EXCLUSIVE) != 0 &&
      faults->IsDatabase(*reinterpret_cast<FaultFile*>(file))) {
    faults->WriterLocked((flags & SQLITE_SHM_LOCK) != 0);
  }
  return result;
}
void ShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShmUnmap(sqlite3_file* file, int remove) {
  return Real(file)->pMethods->xShmUnmap(Real(file), remove);
}
int Fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int Unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, page);
}

int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* wrapped = reinterpret_cast<FaultFile*>(file);
  wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
  // SQLite closes a file whose methods are set even when opening failed, so they stay null until
  // the real layer has set its own.
  wrapped->base.pMethods = nullptr;
  const int result = faults->real_->xOpen(faults->real_, name, wrapped->real, flags, out_flags);
  if (wrapped->real->pMethods == nullptr) return result;
  const int version = wrapped->real->pMethods->iVersion;
  // The table has the real file's version, so SQLite does not call methods the real file lacks. A
  // version above 3 gets table 1, which has no shared-memory calls.
  wrapped->base.pMethods = &faults->methods_[version < 0 || version > 3 ? 1 : version];
  wrapped->name = name;
  wrapped->flags = flags;
  (void)vfs;
  return result;
}

}  // namespace

std::shared_ptr<StoreWriteFaults> InstallStoreWriteFaults() {
  // Built once, on the first call; later calls return the same object. A second build would find
  // this layer as the default and wrap it again.
  static std::shared_ptr<Faults> installed = [] {
    auto made = std::make_shared<Faults>();
    made->real_ = sqlite3_vfs_find(nullptr);
    for (int version = 1; version <= 3; ++version) {
      sqlite3_io_methods& methods = made->methods_[version];
      methods.iVersion = version;
      methods.xClose = Close;
      methods.xRead = Read;
      methods.xWrite = Write;
      methods.xTruncate = Truncate;
      methods.xSync = Sync;
      methods.xFileSize = FileSize;
      methods.xLock = Lock;
      methods.xUnlock = Unlock;
      methods.xCheckReservedLock = CheckReservedLock;
      methods.xFileControl = FileControl;
      methods.xSectorSize = SectorSize;
      methods.xDeviceCharacteristics = DeviceCharacteristics;
      // Shared-memory methods exist from version 2 on, and the memory-mapped fetches from version
      // 3.
      if (version >= 2) {
        methods.xShmMap = ShmMap;
        methods.xShmLock = ShmLock;
        methods.xShmBarrier = ShmBarrier;
        methods.xShmUnmap = ShmUnmap;
      }
      if (version >= 3) {
        methods.xFetch = Fetch;
        methods.xUnfetch = Unfetch;
      }
    }
    // The real layer's calls but opening, which wraps each file.
    sqlite3_vfs& vfs = made->vfs_;
    vfs = *made->real_;
    vfs.zName = "store-write-faults";
    vfs.pNext = nullptr;
    // SQLite allocates this much per file, enough for both structs: if FaultFile takes 32 bytes
    // and the real file 120, it sets aside 152 and the real file starts at byte 32.
    vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + made->real_->szOsFile;
    vfs.xOpen = Open;
    // This and the calls below pass `real_` on, so the real layer gets its own VFS object and not
    // the wrapper.
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
      return faults->real_->xDelete(faults->real_, name, sync);
    };
    vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
      return faults->real_->xAccess(faults->real_, name, flags, out);
    };
    vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
      return faults->real_->xFullPathname(faults->real_, name, size, out);
    };
    vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
      return faults->real_->xRandomness(faults->real_, size, out);
    };
    vfs.xSleep = [](sqlite3_vfs*, int us) { return faults->real_->xSleep(faults->real_, us); };
    vfs.xCurrentTime = [](sqlite3_vfs*, double* out) {
      return faults->real_->xCurrentTime(faults->real_, out);
    };
    vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
      return faults->real_->xGetLastError(faults->real_, size, out);
    };
    // The field exists only from version 2, so the version is checked before it is read.
    if (made->real_->iVersion >= 2 && made->real_->xCurrentTimeInt64 != nullptr) {
      vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
        return faults->real_->xCurrentTimeInt64(faults->real_, out);
      };
    }
    // Must be set before registering, because from then on SQLite may call Open, which uses it.
    faults = made.get();
    // The 1 makes this the default layer, so connections opened later without naming a VFS go
    // through it; those already open keep theirs.
    sqlite3_vfs_register(&vfs, 1);
    return made;
  }();
  return installed;
}

}  // namespace brannic::testing
