// The cloud data source over the remote files API's JSON requests.
#pragma once

#include <memory>

#include "client/FileSyncExport.h"
#include "client/base/trace.h"
#include "client/fenwel_api/cloud_data_source.h"
#include "client/proto/fenwel_options.pb.h"
#include "sparrin/clients/cpp/auth/authorization_credential.h"
#include "sparrin/clients/cpp/transport/http_transport.h"
#include "syncbase/clock.h"

namespace brannic::fenwel_api {

// The store is unusable until Initialize. `extra` is only kept alive; `tracer` may be null;
// `clock` (not owned, outlives the store) times the request rate limits.
FILESYNC_EXPORT std::shared_ptr<CloudDataSource> MakeFenwelV2CloudStore(
    const FenwelOptions& options, std::unique_ptr<sparrin::client::TransportConfig> config,
    std::unique_ptr<sparrin::client::HttpTransport> transport,
    std::unique_ptr<sparrin::client::AuthorizationCredential> credential,
    std::shared_ptr<void> extra, TraceRecorder* tracer, Clock* clock = Clock::System());

}  // namespace brannic::fenwel_api
