// The live-streaming service without Java: the latest values the platform bridge writes, the
// comments collected until the engine takes them, and a weak link to the bridge's query sender.
// Bridge setters run on Java threads and the getters on the engine's thread: the scalars are
// atomics and the lists and the link share one mutex.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "effects-framework/fx/services/ILiveStreamingService.h"
#include "native/rivozorevoder/FxBridgeExport.h"

namespace plimo::services {

class FXBRIDGE_EXPORT LiveStreamingServiceCore : public ILiveStreamingService {
 public:
  LiveStreamingServiceCore();

  uint32_t getConcurrentViewerCount() override;
  std::shared_ptr<LiveStreamingComments> takeNewComments() override;
  uint32_t getCommentCount() override;
  uint32_t getShareCount() override;
  bool isLive() override;
  int32_t getLiveState() override;
  std::shared_ptr<const LiveStreamingReactions> getReactions() override;
  uint32_t getReactionCount(int kind) override;
  uint32_t getTotalReactionCount() override;
  void sendCountSpecificCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      const std::vector<std::string>& texts, AggregationCallback callback) override;
  void sendCountHashtagCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      AggregationCallback callback) override;

  // The bridge's side.
  void setConcurrentViewerCount(int32_t count);
  void setIsLive(bool live);
  void addComment(std::shared_ptr<const LiveStreamingComment> comment);
  // A null list reads as empty.
  void setReactions(std::shared_ptr<const LiveStreamingReactions> reactions);
  void setQuerySender(std::weak_ptr<ILiveCommentAggregationQuerySender> sender);

 private:
  std::shared_ptr<ILiveCommentAggregationQuerySender> sender();

  std::atomic<int32_t> viewerCount_{0};
  std::atomic<int32_t> commentCount_{0};
  std::atomic<int32_t> shareCount_{0};
  std::atomic<bool> live_{false};
  std::atomic<int32_t> liveState_{0};
  std::mutex mutex_;
  std::shared_ptr<LiveStreamingComments> comments_;
  std::shared_ptr<const LiveStreamingReactions> reactions_;
  std::weak_ptr<ILiveCommentAggregationQuerySender> sender_;
};

}  // namespace plimo::services
