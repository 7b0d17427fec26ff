/*
 * Turns serialized initialize options into a peer that holds a cloud data source whose HTTP
 * requests go through Java. CreateRealCloudStore parses the bytes, then MakeCloudDataSource makes
 * the peer first, builds the transport around the peer's shared delegate and stores the finished
 * data source in the peer last. One clock, which a test can replace, serves both the transport and
 * the cloud store.
 */
#include "client/android/cloud_store_peer.h"

#include <atomic>

#include "client/android/http_transport_jni.h"
#include "client/android/message_parsing.h"
#include "client/base/logging.h"
#include "client/fenwel_api/fenwel_config.h"
#include "client/fenwel_api/fenwel_v2_cloud_store.h"
#include "sparrin/clients/cpp/auth/basic_oauth2_authorization.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/cloud_store_peer";

// The atomic is allocated once and never freed, so no static destructor can end it while a thread
// still reads it at exit.
std::atomic<Clock*>& TestClock() {
  static std::atomic<Clock*>* clock = new std::atomic<Clock*>(nullptr);
  return *clock;
}

}  // namespace

// Drops only this peer's share: the global reference lives on while a transport or request holds
// another.
CloudStorePeer::~CloudStorePeer() { delegate_.reset(); }

// Does nothing unless a subclass overrides it; DispatchAddItem still returns true.
void CloudStorePeer::AddItem(const fenwel::ds::Item& /*item*/) {}

std::shared_ptr<CloudDataSource> CloudStorePeer::GetCloudDataSource() { return data_source_; }

std::unique_ptr<CloudStorePeer> MakeCloudDataSource(const options::InitializeOptions& options,
                                                    GlobalRef delegate) {
  auto peer = std::make_unique<CloudStorePeer>(std::move(delegate));
  auto config = std::make_unique<sparrin::client::TransportConfig>();
  fenwel_api::FenwelOptions fenwel_options;
  fenwel_api::InitDefaultFenwelOptions(&fenwel_options);
  fenwel_api::SetDefaultOAuthClient(&fenwel_options);
  fenwel_api::ApplyInitializeOptions(&fenwel_options, options);
  fenwel_api::ApplyTransportOptions(fenwel_options, config.get());
  Clock* clock = TestClock().load();
  if (clock == nullptr) clock = Clock::System();
  // The transport keeps its attempts' time limits on the clock the cloud store waits on.
  config->ResetDefaultTransportFactory(
      std::make_unique<JniHttpTransportFactory>(config.get(), peer->delegate(), clock));
  auto credential = std::make_unique<sparrin::client::OAuth2Credential>();
  std::unique_ptr<sparrin::client::HttpTransport> transport = config->NewDefaultTransportOrDie();
  transport->mutable_default_request_options()->timeout_ms = fenwel_options.opaque_value_19();
  // The factory was given the config's raw address; moving the unique_ptr hands over ownership and
  // leaves that address unchanged.
  peer->set_data_source(
      fenwel_api::MakeFenwelV2CloudStore(fenwel_options, std::move(config), std::move(transport),
                                         std::move(credential), nullptr, nullptr, clock));
  return peer;
}

std::unique_ptr<CloudStorePeer> CreateRealCloudStore(std::string_view options_bytes,
                                                     GlobalRef delegate) {
  options::InitializeOptions options;
  if (!ParseRequest(options_bytes, &options)) {
    BRANNIC_LOG(ERROR, "Initialize options do not parse: no cloud store made");
    return nullptr;
  }
  return MakeCloudDataSource(options, std::move(delegate));
}

void SetCloudStoreClockForTesting(Clock* clock) { TestClock().store(clock); }

bool DispatchAddItem(CloudStorePeer* peer, std::string_view item_bytes) {
  fenwel::ds::Item item;
  if (peer == nullptr || !ParseRequest(item_bytes, &item)) return false;
  peer->AddItem(item);
  return true;
}

}  // namespace brannic::jni
