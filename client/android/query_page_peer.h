// The peer of a leanbridge__QueryPage handle.
#pragma once

#include <memory>
#include <string>

#include "client/FileSyncExport.h"
#include "client/common/brannic.h"

namespace brannic::jni {

class FILESYNC_EXPORT QueryPagePeer {
 public:
  explicit QueryPagePeer(std::shared_ptr<QueryPage> page) : page_(std::move(page)) {}
  virtual ~QueryPagePeer() = default;

  // Without a page the answer is a peer without one.
  void GetNextQueryPage(QueryPage::PageCallback done);
  void SetPageSize(int32_t size);
  // The page's current response, serialized; empty without a page or once the response is taken.
  std::string QueryResponse() const;
  const std::shared_ptr<QueryPage>& page() const { return page_; }

 private:
  std::shared_ptr<QueryPage> page_;
};

}  // namespace brannic::jni
