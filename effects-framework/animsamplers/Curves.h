// Building blocks of the samplers, exported for their tests: the piecewise bounce shape and the
// one-dimensional cubic Bézier. Both report progress outside [0, 1] and extrapolate.
#pragma once

#include "effects-framework/FxEngineExport.h"

namespace plimo::animsamplers {

// Four parabolas meeting at 4/11, 8/11 and 0.9; 0 at x = 0 and 1 at each breakpoint and x = 1.
FXENGINE_EXPORT double bounceCurve(double x);

struct FXENGINE_EXPORT CubicBezier {
  double p0;
  double p1;
  double p2;
  double p3;

  double operator()(double t) const;
};

}  // namespace plimo::animsamplers
