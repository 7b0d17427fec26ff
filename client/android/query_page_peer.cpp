/*
 * Forwards calls to the held page. Without one, the next-page callback gets null before the call
 * returns, a size is dropped and the response is empty.
 */
#include "client/android/query_page_peer.h"

namespace brannic::jni {

void QueryPagePeer::GetNextQueryPage(QueryPage::PageCallback done) {
  if (!page_) return done(nullptr);
  page_->GetNextQueryPage(std::move(done));
}

void QueryPagePeer::SetPageSize(int32_t size) {
  if (page_) page_->SetPageSize(size);
}

std::string QueryPagePeer::QueryResponse() const {
  const fenwel::ds::ItemQueryResponse* response = page_ ? page_->GetResponse() : nullptr;
  return response != nullptr ? response->SerializePartialAsString() : std::string();
}

}  // namespace brannic::jni
