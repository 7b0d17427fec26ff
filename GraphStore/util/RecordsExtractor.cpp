/*
 * Turns a tree of records and its shape into pairs of record and shape. The walk descends depth
 * first from the root, following only fields the shape names, and uses the extractor to step
 * through list fields. Both fetch records through the same source. Keyed records are gathered by
 * address as they are met, and their shapes are merged only once the walk is over.
 */
#include "GraphStore/util/RecordsExtractor.h"

#include <map>
#include <set>
#include <typeinfo>

#include <jotlog/Logging.h>

#include "GraphStore/Record.h"
#include "GraphStore/TreeShapeUtil.h"

namespace velkor::mobile::graphstore::util {

RecordsExtractor::RecordsExtractor(const RecordVectorSourceProxy* list, const NodeSource& source,
                                   std::shared_ptr<TreeShape::Field> shapeField)
    : list_(list), source_(source), shapeField_(std::move(shapeField)), count_(list->size()) {}

std::unique_ptr<RecordsExtractor::Pair> RecordsExtractor::next() {
  while (next_ < count_) {
    auto record = list_->fetchRecord(next_++, source_);
    if (!record) continue;
    auto& shape = shapes_[record->typeName()];
    // A null answer is not remembered: the next record of that type asks the resolver again and
    // logs again.
    if (!shape && shapeField_) shape = shapeField_->resolve(StringPiece(record->typeName()));
    if (!shape) {
      const char* className = "";
      if (shapeField_) {
        const auto& field = *shapeField_;
        className = typeid(field).name();
      }
      if (*className == '*') ++className;
      LOG(ERROR) << "bad resolver: " << className;
    }
    // The pair goes out even with a null shape, so callers must check it; the walk's visit drops
    // such pairs.
    return std::make_unique<Pair>(std::move(record), shape);
  }
  return nullptr;
}

namespace {

struct Met {
  // Owning the record keeps its address, the map's key, from being reused during the walk.
  std::shared_ptr<const Record> record;
  std::vector<std::shared_ptr<TreeShape>> shapes;
  std::set<const TreeShape*> seen;
};

class SubfragmentWalk {
 public:
  explicit SubfragmentWalk(const NodeSource& source) : source_(source) {}

  void visit(const std::shared_ptr<const Record>& record, const std::shared_ptr<TreeShape>& shape) {
    if (!record || !shape) return;
    if (record->hasPrimaryKey()) {
      auto& met = met_[record.get()];
      // A record that leads back to itself under the same shape stops here, which ends the cycle.
      // Under a second shape it is walked again, since that shape may reach other fields.
      if (!met.seen.insert(shape.get()).second) return;
      met.record = record;
      met.shapes.push_back(shape);
    }
    for (const auto& field : *record) {
      const char code = field.second->typeChar();
      if (code != 'r' && code != 'v') continue;
      auto shapeField = shape->find(field.first);
      if (!shapeField) continue;
      if (code == 'r') {
        auto target = static_cast<const RecordSourceProxy*>(field.second)->fetchRecordImpl(source_);
        if (target) visit(target, shapeField->resolve(StringPiece(target->typeName())));
      } else {
        RecordsExtractor extractor(static_cast<const RecordVectorSourceProxy*>(field.second),
                                   source_, shapeField);
        while (auto pair = extractor.next()) visit(pair->first, pair->second);
      }
    }
  }

  std::vector<RecordsExtractor::Pair> result() const {
    std::vector<RecordsExtractor::Pair> pairs;
    pairs.reserve(met_.size());
    for (const auto& item : met_) {
      // A record met under two shapes yields one pair.
      pairs.emplace_back(item.second.record, TreeShapeUtil::merge(item.second.shapes));
    }
    return pairs;
  }

 private:
  const NodeSource& source_;
  std::map<const Record*, Met> met_;
};

}  // namespace

std::vector<std::pair<std::shared_ptr<const Record>, std::shared_ptr<TreeShape>>>
extractRecordsAndSubfragments(const std::shared_ptr<const Record>& root,
                              const std::shared_ptr<TreeShape>& shape, const NodeSource& source) {
  SubfragmentWalk walk(source);
  walk.visit(root, shape);
  return walk.result();
}

}  // namespace velkor::mobile::graphstore::util
