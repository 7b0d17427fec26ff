// Soft errors of the download service: severity 2, category "app", the reporting site's
// location and a printf-style message.
#pragma once

#include "omnil/SoftError.h"

#define FETCH_SOFT_ERROR(...)                                                                    \
  ::velkor::omnil::softerror::printSoftError(__FILE__, __func__, __LINE__,                       \
                                             ::velkor::omnil::softerror::Severity::Error, "app", \
                                             __VA_ARGS__)
