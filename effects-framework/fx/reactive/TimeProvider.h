// The frame clock moved to the platform layer, where the scene's particles and passes reach it.
#pragma once

#include "effects-framework/platform/TimeProvider.h"
