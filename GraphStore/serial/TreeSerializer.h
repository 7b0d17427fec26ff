// Writes trees to cereal binary archives and reads them back: the root record, then every
// record of the tree's node source, each field with its type code, set flag and value. Record
// classes travel by name, so a reader's factory may number them differently.
#pragma once

#include <memory>

#include <cereal/archives/binary.hpp>

#include "GraphStore/NodeFactory.h"
#include "GraphStore/Tree.h"
#include "GraphStore/TreeShape.h"
#include "GraphStore/serial/GraphSerialExport.h"

namespace velkor::mobile::graphstore {

// Throws Exception for a tree without a record, before writing anything.
GRAPHSERIAL_EXPORT void save(cereal::BinaryOutputArchive& archive, const Tree& tree,
                             const NodeFactory& factory);

// The shape comes from `resolver` for the root's type. Throws Exception for a class or field
// the factory does not know or a corrupt byte, cereal::Exception for input that ends early.
GRAPHSERIAL_EXPORT std::shared_ptr<Tree> loadTree(
    cereal::BinaryInputArchive& archive, const NodeFactory& factory,
    const std::shared_ptr<TreeShape::Resolver>& resolver);

}  // namespace velkor::mobile::graphstore
