/*
 * Calls the task inside a catch-all, so whatever it throws becomes an error line naming the
 * executor; an exception from the logging itself would end the process, because of noexcept.
 */
#include "platform/omnil/RunTask.h"

#include <exception>

#include "jotlog/Logging.h"

namespace velkor::mobile::omnil::executor::detail {

void runLogged(wemble::Executor::Func& task, std::string_view executorName) noexcept {
  try {
    task();
  } catch (const std::exception& e) {
    LOG(ERROR) << "Task on serial executor \"" << executorName << "\" threw: " << e.what();
  } catch (...) {
    LOG(ERROR) << "Task on serial executor \"" << executorName
               << "\" threw a non-standard exception";
  }
}

}  // namespace velkor::mobile::omnil::executor::detail
