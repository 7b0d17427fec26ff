#include "effects-framework/AREngineServices/LiveStreamingServiceCore.h"

#include <string_view>
#include <utility>

namespace plimo::services {

namespace {

std::string_view reactionName(int kind) {
  static constexpr std::string_view kNames[] = {"like", "love", "laugh", "wonder", "sad", "angry"};
  if (kind < 0 || kind >= static_cast<int>(std::size(kNames))) return {};
  return kNames[kind];
}

}  // namespace

LiveStreamingServiceCore::LiveStreamingServiceCore()
    : comments_(std::make_shared<LiveStreamingComments>()),
      reactions_(std::make_shared<const LiveStreamingReactions>()) {}

uint32_t LiveStreamingServiceCore::getConcurrentViewerCount() {
  return static_cast<uint32_t>(viewerCount_.load());
}

std::shared_ptr<LiveStreamingComments> LiveStreamingServiceCore::takeNewComments() {
  // Made before the lock so that a failed allocation leaves the comments in place.
  auto fresh = std::make_shared<LiveStreamingComments>();
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(comments_, std::move(fresh));
}

uint32_t LiveStreamingServiceCore::getCommentCount() {
  return static_cast<uint32_t>(commentCount_.load());
}

uint32_t LiveStreamingServiceCore::getShareCount() {
  return static_cast<uint32_t>(shareCount_.load());
}

bool LiveStreamingServiceCore::isLive() { return live_.load(); }

int32_t LiveStreamingServiceCore::getLiveState() { return liveState_.load(); }

std::shared_ptr<const LiveStreamingReactions> LiveStreamingServiceCore::getReactions() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reactions_;
}

uint32_t LiveStreamingServiceCore::getReactionCount(int kind) {
  const std::string_view name = reactionName(kind);
  // Held here: a range over *getReactions() would lose the list to a concurrent replacement.
  const std::shared_ptr<const LiveStreamingReactions> reactions = getReactions();
  for (const auto& reaction : *reactions) {
    if (reaction && reaction->name == name) return static_cast<uint32_t>(reaction->count);
  }
  return 0;
}

uint32_t LiveStreamingServiceCore::getTotalReactionCount() {
  uint32_t total = 0;
  const std::shared_ptr<const LiveStreamingReactions> reactions = getReactions();
  for (const auto& reaction : *reactions) {
    if (reaction) total += static_cast<uint32_t>(reaction->count);
  }
  return total;
}

void LiveStreamingServiceCore::sendCountSpecificCommentAggregationQuery(
    LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
    const std::vector<std::string>& texts, AggregationCallback callback) {
  if (const auto target = sender()) {
    target->sendCountSpecificCommentAggregationQuery(votesPerUser, flag, variant, texts,
                                                     std::move(callback));
  }
}

void LiveStreamingServiceCore::sendCountHashtagCommentAggregationQuery(
    LiveStreamingCommentAggregationVotesPerUser votesPerUser, bool flag, int variant,
    AggregationCallback callback) {
  if (const auto target = sender()) {
    target->sendCountHashtagCommentAggregationQuery(votesPerUser, flag, variant,
                                                    std::move(callback));
  }
}

void LiveStreamingServiceCore::setConcurrentViewerCount(int32_t count) { viewerCount_ = count; }

void LiveStreamingServiceCore::setIsLive(bool live) { live_ = live; }

void LiveStreamingServiceCore::addComment(std::shared_ptr<const LiveStreamingComment> comment) {
  std::lock_guard<std::mutex> lock(mutex_);
  comments_->push_back(std::move(comment));
}

void LiveStreamingServiceCore::setReactions(
    std::shared_ptr<const LiveStreamingReactions> reactions) {
  if (!reactions) reactions = std::make_shared<const LiveStreamingReactions>();
  std::lock_guard<std::mutex> lock(mutex_);
  reactions_ = std::move(reactions);
}

void LiveStreamingServiceCore::setQuerySender(
    std::weak_ptr<ILiveCommentAggregationQuerySender> sender) {
  std::lock_guard<std::mutex> lock(mutex_);
  sender_ = std::move(sender);
}

std::shared_ptr<ILiveCommentAggregationQuerySender> LiveStreamingServiceCore::sender() {
  std::lock_guard<std::mutex> lock(mutex_);
  return sender_.lock();
}

}  // namespace plimo::services
