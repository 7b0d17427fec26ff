// The shared library's own unit: everything else comes whole from the renderer's code library.
#include "simple-renderer/BasicRenderExport.h"
