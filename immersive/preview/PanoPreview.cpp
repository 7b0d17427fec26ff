// The shared library's own unit: everything else comes whole from the preview's code library.
#include "immersive/preview/PanoPreviewExport.h"
