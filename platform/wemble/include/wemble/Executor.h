// The executor interface: something that runs tasks later, on a thread of its own choosing.
// Futures, the glyph atlas and the graph stores hand their work to one of these.
#pragma once

#include <climits>
#include <cstdint>

#include "wemble/Function.h"
#include "wemble/WembleExport.h"

namespace wemble {

class WEMBLE_EXPORT Executor {
 public:
  using Func = Function<void()>;

  static constexpr int8_t LO_PRI = SCHAR_MIN;
  static constexpr int8_t MID_PRI = 0;
  static constexpr int8_t HI_PRI = SCHAR_MAX;

  virtual ~Executor();

  // Runs `func` once, later. An executor that drops a task destroys it without running it.
  virtual void add(Func func) = 0;
  // As add, with a priority; executors with a single priority ignore it.
  virtual void addWithPriority(Func func, int8_t priority);
  // How many priorities the executor tells apart (1: none).
  virtual uint8_t getNumPriorities() const;
};

}  // namespace wemble
