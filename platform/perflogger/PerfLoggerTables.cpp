/*
 * Defines the two constant tables and the logger interface's destructor; 24 groups of eight
 * markers fill the 192 entries, from 0x00210000 to 0x002100BF.
 */
#include "perflogger/QuickPerformanceLoggerBase.h"

namespace velkor::mobile::perflogger {

// The other virtual functions are pure, so under the Itanium C++ ABI this definition places the
// vtable in this translation unit.
QuickPerformanceLoggerBase::~QuickPerformanceLoggerBase() = default;

// Marker identifiers carry the module number in the high half; actions are their table index.
const int32_t PerfLoggeriOSEventMarkers[kEventMarkerCount] = {
#define M(i) (0x00210000 + (i))
#define M8(i) M(i), M(i + 1), M(i + 2), M(i + 3), M(i + 4), M(i + 5), M(i + 6), M(i + 7)
    M8(0),   M8(8),   M8(16),  M8(24),  M8(32),  M8(40),  M8(48),  M8(56),
    M8(64),  M8(72),  M8(80),  M8(88),  M8(96),  M8(104), M8(112), M8(120),
    M8(128), M8(136), M8(144), M8(152), M8(160), M8(168), M8(176), M8(184),
#undef M8
#undef M
};

const int16_t PerfLoggerActions[kActionCount] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

}  // namespace velkor::mobile::perflogger
