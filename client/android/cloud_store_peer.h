// The cloud-store bridge: the cloud data source over the Java HTTP transport, made from
// serialized InitializeOptions, and the peer that Java holds for it.
#pragma once

#include <memory>
#include <string_view>

#include "client/FileSyncExport.h"
#include "client/android/jni_support.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/proto/initialize_options.pb.h"
#include "client/proto/item.pb.h"
#include "syncbase/clock.h"

namespace brannic::jni {

class FILESYNC_EXPORT CloudStorePeer {
 public:
  explicit CloudStorePeer(GlobalRef delegate)
      : delegate_(std::make_shared<GlobalRef>(std::move(delegate))) {}
  // The peer's share of the global reference goes first, then the data source.
  virtual ~CloudStorePeer();
  virtual void AddItem(const fenwel::ds::Item& item);
  virtual std::shared_ptr<CloudDataSource> GetCloudDataSource();

  void set_data_source(std::shared_ptr<CloudDataSource> source) {
    data_source_ = std::move(source);
  }
  // Shared with the transport and its requests: Java may still read a request's body or answer
  // it after the host closed this peer.
  const SharedGlobalRef& delegate() const { return delegate_; }

 private:
  std::shared_ptr<CloudDataSource> data_source_;
  SharedGlobalRef delegate_;
};

// Builds the data source over the Java transport into a new peer owning `delegate`: the backend
// options from their defaults with the initialize options applied, the Java transport factory
// installed, an empty OAuth2 credential, the transport's request time limit from the options.
FILESYNC_EXPORT std::unique_ptr<CloudStorePeer> MakeCloudDataSource(
    const options::InitializeOptions& options, GlobalRef delegate);

// Every data source made after this call times its request rate limits and its transport's time
// limits with `clock` (null: the system clock), for a test whose host runs its timers on a manual
// clock. Requires: `clock`
// outlives those data sources.
FILESYNC_EXPORT void SetCloudStoreClockForTesting(Clock* clock);

// Parse and dispatch of the cloud-store natives: bytes that do not parse make nothing.
FILESYNC_EXPORT std::unique_ptr<CloudStorePeer> CreateRealCloudStore(std::string_view options_bytes,
                                                                     GlobalRef delegate);
// False, nothing called, when the bytes do not parse.
FILESYNC_EXPORT bool DispatchAddItem(CloudStorePeer* peer, std::string_view item_bytes);

}  // namespace brannic::jni
