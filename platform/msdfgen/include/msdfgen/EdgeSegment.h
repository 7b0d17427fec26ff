// Outline edges (line, quadratic and cubic Bézier segments) with the colour that assigns them to
// the distance channels, and the queries the field generator asks of each: the point and
// direction at a parameter, the signed distance from a point, the pseudo-distance past the ends,
// bounds and the split into thirds. Distances are positive to the right of the edge's direction.
#pragma once

#include <memory>

#include "msdfgen/MsdfgenExport.h"
#include "msdfgen/SignedDistance.h"
#include "msdfgen/Vector2.h"

namespace msdfgen {

// Bit set of the channels (1 red, 2 green, 4 blue) an edge contributes to.
enum EdgeColor : int {
  BLACK = 0,
  RED = 1,
  GREEN = 2,
  YELLOW = 3,
  BLUE = 4,
  MAGENTA = 5,
  CYAN = 6,
  WHITE = 7,
};

class MSDFGEN_EXPORT EdgeSegment {
 public:
  explicit EdgeSegment(EdgeColor edgeColor = WHITE) : color(edgeColor) {}
  virtual ~EdgeSegment();

  virtual std::unique_ptr<EdgeSegment> clone() const = 0;
  virtual Point2 point(double t) const = 0;
  // Not normalised; never zero for a segment whose points are not all equal.
  virtual Vector2 direction(double t) const = 0;
  // The distance to the nearest point of the segment; `param` receives its parameter, or one
  // beyond [0, 1] telling how far the point lies past an end along the end's tangent.
  virtual SignedDistance signedDistance(Point2 origin, double& param) const = 0;
  // Widens the box to hold the segment.
  virtual void bound(double& left, double& bottom, double& right, double& top) const = 0;
  // The three parts of parameters [0, 1/3], [1/3, 2/3], [2/3, 1].
  virtual void splitInThirds(std::unique_ptr<EdgeSegment>& part1,
                             std::unique_ptr<EdgeSegment>& part2,
                             std::unique_ptr<EdgeSegment>& part3) const = 0;

  // Past an end, replaces the distance by the distance to the end's tangent line when that is
  // nearer: the field then keeps corners sharp.
  void distanceToPseudoDistance(SignedDistance& distance, Point2 origin, double param) const;

  EdgeColor color;
};

class MSDFGEN_EXPORT LinearSegment : public EdgeSegment {
 public:
  LinearSegment(Point2 p0, Point2 p1, EdgeColor edgeColor = WHITE);
  std::unique_ptr<EdgeSegment> clone() const override;
  Point2 point(double t) const override;
  Vector2 direction(double t) const override;
  SignedDistance signedDistance(Point2 origin, double& param) const override;
  void bound(double& left, double& bottom, double& right, double& top) const override;
  void splitInThirds(std::unique_ptr<EdgeSegment>& part1, std::unique_ptr<EdgeSegment>& part2,
                     std::unique_ptr<EdgeSegment>& part3) const override;

  Point2 p[2];
};

class MSDFGEN_EXPORT QuadraticSegment : public EdgeSegment {
 public:
  QuadraticSegment(Point2 p0, Point2 p1, Point2 p2, EdgeColor edgeColor = WHITE);
  std::unique_ptr<EdgeSegment> clone() const override;
  Point2 point(double t) const override;
  Vector2 direction(double t) const override;
  SignedDistance signedDistance(Point2 origin, double& param) const override;
  void bound(double& left, double& bottom, double& right, double& top) const override;
  void splitInThirds(std::unique_ptr<EdgeSegment>& part1, std::unique_ptr<EdgeSegment>& part2,
                     std::unique_ptr<EdgeSegment>& part3) const override;

  Point2 p[3];
};

class MSDFGEN_EXPORT CubicSegment : public EdgeSegment {
 public:
  CubicSegment(Point2 p0, Point2 p1, Point2 p2, Point2 p3, EdgeColor edgeColor = WHITE);
  std::unique_ptr<EdgeSegment> clone() const override;
  Point2 point(double t) const override;
  Vector2 direction(double t) const override;
  SignedDistance signedDistance(Point2 origin, double& param) const override;
  void bound(double& left, double& bottom, double& right, double& top) const override;
  void splitInThirds(std::unique_ptr<EdgeSegment>& part1, std::unique_ptr<EdgeSegment>& part2,
                     std::unique_ptr<EdgeSegment>& part3) const override;

  Point2 p[4];
};

// Owns one segment; copying clones it, so shapes copy as values.
class MSDFGEN_EXPORT EdgeHolder {
 public:
  EdgeHolder() = default;
  explicit EdgeHolder(std::unique_ptr<EdgeSegment> segment) : segment_(std::move(segment)) {}
  EdgeHolder(const EdgeHolder& other)
      : segment_(other.segment_ ? other.segment_->clone() : nullptr) {}
  EdgeHolder(EdgeHolder&&) noexcept = default;
  EdgeHolder& operator=(const EdgeHolder& other) {
    if (this != &other) segment_ = other.segment_ ? other.segment_->clone() : nullptr;
    return *this;
  }
  EdgeHolder& operator=(EdgeHolder&&) noexcept = default;

  EdgeSegment& operator*() const { return *segment_; }
  EdgeSegment* operator->() const { return segment_.get(); }
  explicit operator bool() const { return segment_ != nullptr; }

 private:
  std::unique_ptr<EdgeSegment> segment_;
};

}  // namespace msdfgen
