// The platform's live-streaming service: audience data of a live broadcast for the LiveStreaming
// script module, and the comment-aggregation queries its scripts start.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effects-framework/FxEngineExport.h"

namespace plimo::services {

struct LiveStreamingComment {
  // Kept as the platform sent it; the engine reads only the body.
  std::string firstText;
  std::string body;
  // Read by the engine as unsigned milliseconds.
  int32_t timestampInVideoMs = 0;
};

struct LiveStreamingReaction {
  std::string name;
  int32_t count = 0;
};

// 1 for the counters, 0 for the votes; passed to the platform as an int.
enum LiveStreamingCommentAggregationVotesPerUser : int32_t {
  LiveStreamingVotesPerUserMany = 0,
  LiveStreamingVotesPerUserOne = 1,
};

using LiveStreamingComments = std::vector<std::shared_ptr<const LiveStreamingComment>>;
using LiveStreamingReactions = std::vector<std::shared_ptr<const LiveStreamingReaction>>;

class FXENGINE_EXPORT ILiveStreamingService {
 public:
  // Receives one result map (text or hashtag to count) per answer.
  using AggregationCallback = std::function<void(std::unique_ptr<std::map<std::string, int>>)>;

  virtual ~ILiveStreamingService();
  virtual uint32_t getConcurrentViewerCount() = 0;
  // Every comment since the previous call, in arrival order; never null.
  virtual std::shared_ptr<LiveStreamingComments> takeNewComments() = 0;
  virtual uint32_t getCommentCount() = 0;
  virtual uint32_t getShareCount() = 0;
  virtual bool isLive() = 0;
  // 0 "PRELIVE", 1 "COUNTDOWN", 2 "LIVE".
  virtual int32_t getLiveState() = 0;
  // Shared with the writer, which only ever replaces the list whole; never null.
  virtual std::shared_ptr<const LiveStreamingReactions> getReactions() = 0;
  // Kinds 0..5 are "like", "love", "laugh", "wonder", "sad", "angry"; others the empty name.
  virtual uint32_t getReactionCount(int kind) = 0;
  virtual uint32_t getTotalReactionCount() = 0;
  // Dropped, and the callback never called, once the platform side is gone.
  virtual void sendCountSpecificCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      const std::vector<std::string>& texts, AggregationCallback callback) = 0;
  virtual void sendCountHashtagCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      AggregationCallback callback) = 0;
};

// The platform half that carries aggregation queries.
class FXENGINE_EXPORT ILiveCommentAggregationQuerySender {
 public:
  virtual ~ILiveCommentAggregationQuerySender();
  virtual void sendCountSpecificCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      const std::vector<std::string>& texts,
      ILiveStreamingService::AggregationCallback callback) = 0;
  virtual void sendCountHashtagCommentAggregationQuery(
      LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
      ILiveStreamingService::AggregationCallback callback) = 0;
};

}  // namespace plimo::services
