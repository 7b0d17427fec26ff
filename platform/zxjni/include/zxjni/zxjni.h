// The JNI binding: environment and thread scopes, typed references, core class wrappers,
// exception translation both ways, hybrid holders and the load-time initialisation.
#pragma once

#include "zxjni/CoreClasses.h"
#include "zxjni/Environment.h"
#include "zxjni/Exceptions.h"
#include "zxjni/Hybrid.h"
#include "zxjni/HybridData.h"
#include "zxjni/Initialize.h"
#include "zxjni/References.h"
