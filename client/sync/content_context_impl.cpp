/*
 * Holds the state of an item's open content and a table that finds it by stable id and counts its
 * users. The table keeps weak references only, so the callers' shared pointers keep a context
 * alive while the count says when its entry may go. Insert starts the count at one, Acquire adds
 * to it, and each of these is matched by a Release, the last of which removes the entry. A context
 * closes its own cache handles when it is destroyed.
 */
#include "client/sync/content_context_impl.h"

#include <cstdlib>
#include <utility>

#include "client/base/logging.h"
#include "client/common/store_delegates.h"
#include "client/sync/sync_task.h"

namespace brannic {
namespace {

constexpr char kLogPath[] = "sync/content_context_impl";
// Counted in bytes without the dot: nine are accepted, ten are not.
constexpr size_t kMaxExtensionLength = 9;

// Searching backwards from position 0 can match only at the start, so "local-12" passes and
// "my-local-12" does not.
bool IsLocalId(const std::string& id) { return id.rfind("local-", 0) == 0; }

}  // namespace

// Returns what follows the last dot, in its own case, or an empty string when there is no usable
// extension. Examples: "a.tar.gz" gives "gz", while ".profile" (dot at 0) and "name." (nothing
// after the dot) give an empty string.
std::string FileExtensionOf(const std::string& title) {
  const size_t dot = title.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == title.size()) return std::string();
  if (title.size() - dot - 1 > kMaxExtensionLength) return std::string();
  return title.substr(dot + 1);
}

ContentContextImpl::ContentContextImpl(OpenMode open_mode, int64_t stable_id,
                                       const std::string& cloud_item_id, int64_t content_cache_id,
                                       std::string revision_id, int64_t revision_cloud_content_size,
                                       bool editable, bool has_local_content,
                                       bool has_binary_content, bool has_swap_stable_id,
                                       std::string file_extension, bool in_team_fenwel,
                                       std::string title, MetricsDelegate* metrics)
    : open_mode(open_mode),
      content_cache_id(content_cache_id),
      revision_id(std::move(revision_id)),
      revision_cloud_content_size(revision_cloud_content_size),
      editable(editable),
      has_local_content(has_local_content),
      has_binary_content(has_binary_content),
      has_swap_stable_id(has_swap_stable_id),
      title(std::move(title)),
      stable_id_(stable_id),
      cloud_item_id_(IsLocalId(cloud_item_id) ? std::string() : cloud_item_id),
      file_extension_(std::move(file_extension)),
      in_team_fenwel_(in_team_fenwel),
      metrics_(metrics) {
  if (metrics_) metrics_->Attach(Location("ContentContextImpl", kLogPath, __LINE__));
  BRANNIC_SYNC_CHECK(metrics_, "ContentContextImpl", content_cache_id > 0);
  // A local id was stored as an empty cloud id, so these checks tie three values together: no
  // cloud id, no revision id and a negative size, or all three present. "local-7" with "" and -1
  // fits, and so does a cloud id with a revision of size 0. `this->` matters here, because the
  // parameter of the same name has been moved from.
  BRANNIC_SYNC_CHECK(metrics_, "ContentContextImpl",
                     this->revision_id.empty() == cloud_item_id_.empty());
  BRANNIC_SYNC_CHECK(metrics_, "ContentContextImpl",
                     this->revision_id.empty() == (revision_cloud_content_size < 0));
}

ContentContextImpl::~ContentContextImpl() {
  // The cache is held weakly: once it is gone there is nothing left to close the handles with.
  const std::shared_ptr<ContentCache> cache = handle_cache.lock();
  if (!cache) return;
  for (const ContentCache::Handle handle : {read_handle, write_handle}) {
    // Zero means the handle was not opened. The close is not waited for, as a destructor has no
    // context to wait on.
    if (handle != 0) cache->CloseReader(handle, [](Status) {});
  }
}

ContentContextCache::ContentContextCache(MetricsDelegate* metrics) : metrics_(metrics) {}

ContentContextCache::~ContentContextCache() {
  if (!context_map_.empty()) {
    BRANNIC_LOG(ERROR, "%zu content contexts are open", context_map_.size());
  }
}

void ContentContextCache::Insert(const std::shared_ptr<ContentContextImpl>& context) {
  BRANNIC_SYNC_CHECK(metrics_, "Insert", context_map_.count(context->stable_id()) == 0);
  // The count of 1 is the inserter's own reference, to be given back with Release. An id already
  // in the table keeps its old entry, since emplace does not overwrite.
  context_map_.emplace(context->stable_id(), Entry{context, 1});
}

std::shared_ptr<ContentContextImpl> ContentContextCache::Acquire(int64_t stable_id) {
  auto it = context_map_.find(stable_id);
  if (it == context_map_.end()) return nullptr;
  BRANNIC_SYNC_CHECK(metrics_, "Acquire", it->second.reference_count >= 1);
  std::shared_ptr<ContentContextImpl> shared_context = it->second.context.lock();
  BRANNIC_SYNC_CHECK(metrics_, "Acquire", shared_context);
  // The entry outlived its context. The count is left alone, so a caller that gets null owes no
  // Release.
  if (!shared_context) return nullptr;
  if (shared_context->is_closed) {
    BRANNIC_LOG(ERROR, "Acquired a closed content context for stable id %lld",
                static_cast<long long>(stable_id));
    std::abort();
  }
  ++it->second.reference_count;
  return shared_context;
}

// Returns true only for the release that removes the entry. Example: after Insert and one Acquire
// the count is 2; the first Release returns false and leaves 1, the second erases the entry and
// returns true. The context itself is not touched, so it may already be gone.
bool ContentContextCache::Release(int64_t stable_id) {
  auto it = context_map_.find(stable_id);
  BRANNIC_SYNC_CHECK(metrics_, "Release", it != context_map_.end());
  if (it == context_map_.end()) return false;
  const int32_t old_count = it->second.reference_count;
  if (old_count <= 0) {
    BRANNIC_LOG(ERROR, "Content context of stable id %lld released with count %d",
                static_cast<long long>(stable_id), old_count);
    std::abort();
  }
  if (old_count > 1) {
    it->second.reference_count = old_count - 1;
    return false;
  }
  context_map_.erase(it);
  return true;
}

int32_t ContentContextCache::GetRefererenceCount(int64_t stable_id) const {
  auto it = context_map_.find(stable_id);
  BRANNIC_SYNC_CHECK(metrics_, "GetRefererenceCount", it != context_map_.end());
  return it == context_map_.end() ? 0 : it->second.reference_count;
}

ContentContextImpl* ContentContextCache::Get(int64_t stable_id) const {
  auto it = context_map_.find(stable_id);
  if (it == context_map_.end()) return nullptr;
  // The temporary shared pointer ends with this statement, so the result stays valid only while
  // someone else owns the context. The count does not change.
  return it->second.context.lock().get();
}

void ContentContextCache::SwapStableIds(int64_t a, int64_t b) {
  auto first = context_map_.find(a);
  auto second = context_map_.find(b);
  if (first == context_map_.end() && second == context_map_.end()) return;
  if (first != context_map_.end() && second != context_map_.end()) {
    // Swaps whole entries, so each count moves with its context.
    std::swap(first->second, second->second);
  } else {
    // Exactly one id is in the table here. Example: with 5 present and 9 absent, the entry moves
    // to key 9 with its count, and its holders must from then on release 9, as 5 is no longer
    // found.
    const int64_t from = first != context_map_.end() ? a : b;
    const int64_t to = from == a ? b : a;
    Entry moved = std::move(context_map_[from]);
    context_map_.erase(from);
    context_map_[to] = std::move(moved);
  }
  // Brings each live context's own id in line with its new key; otherwise a holder that releases
  // by the context's id would reach the wrong entry or none.
  for (int64_t id : {a, b}) {
    auto it = context_map_.find(id);
    if (it == context_map_.end()) continue;
    if (auto context = it->second.context.lock()) context->stable_id_ = id;
  }
}

}  // namespace brannic
