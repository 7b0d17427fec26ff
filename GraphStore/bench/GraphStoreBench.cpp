// Publish and lookup of records in trees of depth 3 (roots, each with 9 friends that have 10
// friends of their own: 100 records a root), beside a plain hash map holding the same records,
// at 1,000, 10,000 and 100,000 records. The ratio of the two figures is what to watch, and the
// time per record should stay flat as the count grows. Each floor returns what its store's
// operation returns: a lookup gives the records the root reaches, each once, kept alive by the
// fragment and readable by key.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "GraphStore/GraphSchemaUtil.h"
#include "GraphStore/NodeFactory.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"
#include "GraphStore/SimpleGraphStore.h"
#include "GraphStore/TreeShapeUtil.h"
#include "testing/benchmarks/repeated_runs.h"
#include "testing/graphschema/TestSchemaAccessors.h"

namespace {

using namespace velkor::mobile::graphstore;

// One root, 9 children and 9 * 10 grandchildren make 1 + 9 + 90 = 100 records. The division by 100
// in data() relies on that product, so a change to either constant must change the divisor too.
constexpr int kChildren = 9;
constexpr int kGrandchildren = 10;

// Friends are held as ids, not pointers, so reading a tree costs one map lookup for each record,
// the counterpart of following references by key in the graph store.
struct PlainRecord {
  std::string id;
  std::string name;
  int age = 0;
  std::vector<std::string> friends;
};

// Zero stands for "no such level": root 3 is "3.0.0", its second child "3.2.0" and that child's
// tenth friend "3.2.10". The loops count children and grandchildren from 1, so ids of different
// levels can't collide.
std::string idOf(int root, int child, int grandchild) {
  return std::to_string(root) + "." + std::to_string(child) + "." + std::to_string(grandchild);
}

// The same records, as graph records and as plain ones.
struct Data {
  explicit Data(int rootCount)
      : schema(GraphSchemaUtil::makeSchema(testschema::sampleSchemaAccessors())), factory(*schema) {
    // Must be set before the loop, because add() puts this type into the key of every friend
    // reference.
    userType = factory.typeValueOf("User");
    std::vector<std::shared_ptr<const Record>> records;
    for (int r = 0; r < rootCount; ++r) {
      std::vector<std::string> children;
      // Works from the bottom up: a record is added once the list of its friends' ids is complete,
      // so grandchildren come before their child and the root comes last.
      for (int c = 1; c <= kChildren; ++c) {
        std::vector<std::string> grandchildren;
        for (int g = 1; g <= kGrandchildren; ++g) {
          grandchildren.push_back(idOf(r, c, g));
          add(records, idOf(r, c, g), {});
        }
        children.push_back(idOf(r, c, 0));
        add(records, idOf(r, c, 0), grandchildren);
      }
      roots.push_back(idOf(r, 0, 0));
      add(records, idOf(r, 0, 0), children);
    }
    source = nodestore::NodeSourceBuilderBase::make(std::move(records));

    // Returns the builder instead of a finished shape, so the upper levels can still add a friends
    // field to the same two scalars.
    auto leaf = [] {
      TreeShapeBuilder builder;
      builder.add(TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField("name")));
      builder.add(TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField("age")));
      return builder;
    };
    // Shapes nest from the inside out, as a level needs the built shape of the one below. The
    // innermost has no friends field, which ends the tree at the grandchildren.
    auto level2 = leaf();
    auto level1 = leaf();
    level1.add(
        TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField("friends", level2.build())));
    auto level0 = leaf();
    level0.add(
        TreeShapeUtil::makeInlineField(TreeShapeUtil::InlineField("friends", level1.build())));
    shape = level0.build();
  }

  // Writes one record twice, into the graph records and into plain, with equal values, so both
  // sides of the benchmark carry the same data.
  void add(std::vector<std::shared_ptr<const Record>>& records, const std::string& id,
           const std::vector<std::string>& friends) {
    auto record = factory.createNode("User");
    // The character passed to fieldByChar has to match the proxy type in the cast: 's' for
    // strings, 'i' for int, 'v' for record vectors. static_cast checks nothing at run time, so a
    // mismatch would go unnoticed here.
    static_cast<ScalarProxy<FancyString>*>(record->fieldByChar("id", 's'))->set(id);
    static_cast<ScalarProxy<FancyString>*>(record->fieldByChar("name", 's'))->set("user " + id);
    // The age is the length of the id, a value that is cheap and repeatable: "0.1.10" gives 6.
    static_cast<ScalarProxy<int>*>(record->fieldByChar("age", 'i'))
        ->set(static_cast<int>(id.size()));
    // Grandchildren come with an empty list and leave the field unset.
    if (!friends.empty()) {
      std::vector<RecordReference> refs;
      for (const auto& f : friends) refs.emplace_back(NodeKey(userType, f));
      static_cast<RecordVectorProxy*>(record->fieldByChar("friends", 'v'))
          ->setVector(std::move(refs));
    }
    records.push_back(record);
    plain.push_back({id, "user " + id, static_cast<int>(id.size()), friends});
  }

  // Declared before factory because members are initialised in this order and the factory is built
  // from *schema.
  std::unique_ptr<GraphSchema> schema;
  nodefactory::SchemaNodeFactory factory;
  int userType = 0;
  std::shared_ptr<const NodeSource> source;
  std::vector<PlainRecord> plain;
  std::vector<std::string> roots;
  std::shared_ptr<TreeShape> shape;
};

// Built once per size: the argument is the number of records.
const Data& data(const benchmark::State& state) {
  static auto* const kData = new std::map<int64_t, std::unique_ptr<Data>>();
  // For a new size operator[] inserts a null pointer, which the next line takes as the sign to
  // build. As held is a reference, the assignment fills the map entry itself. An argument of 1,000
  // gives 10 roots.
  auto& held = (*kData)[state.range(0)];
  if (!held) held = std::make_unique<Data>(static_cast<int>(state.range(0) / 100));
  return *held;
}

using PlainMap = std::unordered_map<std::string, PlainRecord>;

// Copies field by field into the entry for the id, creating it if absent, so a repeated id would
// overwrite the earlier values.
void publishPlain(PlainMap& map, const std::vector<PlainRecord>& records) {
  for (const auto& record : records) {
    auto& held = map[record.id];
    held.id = record.id;
    held.name = record.name;
    held.age = record.age;
    held.friends = record.friends;
  }
}

void BM_Publish_GraphStore(benchmark::State& state) {
  const auto& d = data(state);
  for (auto _ : state) {
    // A new store in each iteration makes every publish start from nothing; with one store for
    // all, later rounds would merge records it already holds. Its construction and destruction are
    // part of the measured time.
    SimpleGraphStore store(nodestore::EmptyNodeStore::instance());
    auto stats = store.publish(*d.source, PublishOptions{"bench", false, false});
    benchmark::DoNotOptimize(stats.primaryKeysChanged);
  }
  // Counts records, not publishes, so the reported rate can be compared between sizes.
  state.SetItemsProcessed(state.iterations() * d.source->size());
}

void BM_Publish_HashMap(benchmark::State& state) {
  const auto& d = data(state);
  for (auto _ : state) {
    PlainMap map;
    publishPlain(map, d.plain);
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(d.plain.size()));
}

void BM_Lookup_GraphStore(benchmark::State& state) {
  const auto& d = data(state);
  SimpleGraphStore store(nodestore::EmptyNodeStore::instance());
  // Filled before the timed loop, so the figures cover lookups alone.
  store.publish(*d.source, PublishOptions{"bench", false, false});
  const auto& empty = *nodestore::EmptyNodeStore::instance();
  int64_t records = 0;
  for (auto _ : state) {
    for (const auto& root : d.roots) {
      auto fragment = store.lookup(NodeKey(d.userType, root), d.shape, empty);
      // Counts what was really returned, so a lookup that reached fewer records would lower the
      // reported item count.
      records += fragment->size();
    }
  }
  state.SetItemsProcessed(records);
}

// The lookup's fragment outlives later publishes, so the map the floor reads holds shared
// records, and the fragment is sorted by key without repeats, as the store's fragment is.
using SharedMap = std::unordered_map<std::string, std::shared_ptr<const PlainRecord>>;
using PlainFragment = std::vector<std::shared_ptr<const PlainRecord>>;

// Follows friends for two levels, the depth of the shape built in Data. at() throws if an id is
// missing, so the map has to hold every record a root reaches.
PlainFragment lookupPlain(const SharedMap& map, const std::string& root) {
  PlainFragment fragment;
  const auto& top = map.at(root);
  fragment.push_back(top);
  for (const auto& child : top->friends) {
    const auto& middle = map.at(child);
    fragment.push_back(middle);
    for (const auto& grandchild : middle->friends) fragment.push_back(map.at(grandchild));
  }
  auto byId = [](const auto& a, const auto& b) { return a->id < b->id; };
  auto sameId = [](const auto& a, const auto& b) { return a->id == b->id; };
  // unique() drops equal neighbours only, so sorting has to come first. Ids compare as text, which
  // puts "0.1.10" before "0.1.2".
  std::sort(fragment.begin(), fragment.end(), byId);
  fragment.erase(std::unique(fragment.begin(), fragment.end(), sameId), fragment.end());
  return fragment;
}

void BM_Lookup_HashMap(benchmark::State& state) {
  const auto& d = data(state);
  SharedMap map;
  for (const auto& record : d.plain) map[record.id] = std::make_shared<const PlainRecord>(record);
  int64_t records = 0;
  for (auto _ : state) {
    for (const auto& root : d.roots) {
      auto fragment = lookupPlain(map, root);
      records += static_cast<int64_t>(fragment.size());
      benchmark::DoNotOptimize(fragment.data());
    }
  }
  state.SetItemsProcessed(records);
}

// Starts with Arg and no arrow, because each use below writes the arrow before the macro name.
#define RECORD_COUNTS                 \
  Arg(1000)                           \
      ->Arg(10000)                    \
      ->Arg(100000)                   \
      ->Unit(benchmark::kMillisecond) \
      ->Apply(testsupport::WithFastestRun)
BENCHMARK(BM_Publish_GraphStore)->RECORD_COUNTS;
BENCHMARK(BM_Publish_HashMap)->RECORD_COUNTS;
BENCHMARK(BM_Lookup_GraphStore)->RECORD_COUNTS;
BENCHMARK(BM_Lookup_HashMap)->RECORD_COUNTS;

}  // namespace
