// Loaded with dlopen by the unload test: times one scope on the calling thread.
#include "profiler/Profile.h"

extern "C" __attribute__((visibility("default"))) void timeOneScope() { Profile scope("plugin"); }
