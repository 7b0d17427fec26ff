// A reader that concatenates other readers, so that a batch body or a multipart upload is sent
// as one stream built from many pieces without copying them. Seekable when every part is.
#pragma once

#include <memory>
#include <vector>

#include "sparrin/SparrinExport.h"
#include "sparrin/clients/cpp/data/data_reader.h"

namespace sparrin::client {

// Reads `parts` one after the other. The parts stay the caller's and must outlive the composite,
// unless `deleter` frees them (see NewReadersDeleter).
SPARRIN_EXPORT std::unique_ptr<DataReader> NewCompositeDataReader(std::vector<DataReader*> parts,
                                                                  ReaderDeleter deleter = {});
// A deleter that owns `readers` and frees them with the composite made over them.
SPARRIN_EXPORT ReaderDeleter NewReadersDeleter(std::vector<std::unique_ptr<DataReader>> readers);

}  // namespace sparrin::client
