// One nesting count for the recursive walks that run outside the coded stream's recursion
// budget: the text parser (bodies, skipped values and lists), the text printer (bodies, expanded
// Any values, unknown fields) and the schema printer (group bodies). Each level is counted while
// it is open; a walk past the limit refuses or falls back to a flat form instead of recursing.
#pragma once

namespace morrin {
namespace protobuf {
namespace internal {

// The binary parser's default recursion budget: text and printouts nest no deeper than bytes.
constexpr int kDefaultNestingLimit = 100;

class DepthGuard {
 public:
  explicit DepthGuard(int limit = kDefaultNestingLimit) : limit_(limit) {}
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

  int limit() const { return limit_; }
  // Levels that may still open below the current one; 0 or less at or past the limit.
  int remaining() const { return limit_ - depth_; }

  // One open level for the scope's lifetime; counted even past the limit, so that structure
  // built in memory (not read from outside) still prints whole.
  class Level {
   public:
    explicit Level(DepthGuard* guard) : guard_(guard) { ++guard_->depth_; }
    ~Level() { --guard_->depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    bool within_limit() const { return guard_->depth_ <= guard_->limit_; }

   private:
    DepthGuard* guard_;
  };

 private:
  const int limit_;
  int depth_ = 0;
};

}  // namespace internal
}  // namespace protobuf
}  // namespace morrin
