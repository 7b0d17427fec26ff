/*
 * Checks how records hold, share and merge typed fields. A field is a proxy found by name and
 * checked against a one-letter type code; clones share proxies by reference count and copy one
 * when it is written. A merge hands back the existing object when the incoming record brings
 * nothing new, so pointer comparisons serve as change detection throughout. References and lists
 * hold either inline records or keys, and keys are resolved through a node source at the time of
 * reading.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "GraphFixture.h"
#include "GraphStore/Exception.h"
#include "GraphStore/NodeStore/EmptyNodeStore.h"
#include "GraphStore/NodeStore/NodeSourceBuilder.h"

namespace {

using namespace graphtest;

class RecordTest : public ::testing::Test {
 protected:
  Graph graph_;
};

TEST_F(RecordTest, ConstReadsOfAbsentFieldsAddNothing) {
  auto user = graph_.make("User");
  // The const reference selects the const overload of fieldByChar. For an absent field it returns
  // the shared null proxy of the requested type, so the caller gets a readable default and the
  // record stays empty.
  const Record& view = *user;
  const auto* age = static_cast<const ScalarProxy<int>*>(view.fieldByChar("age", 'i'));
  EXPECT_FALSE(age->isSet());
  EXPECT_FALSE(age->hasValue());
  EXPECT_EQ(0, age->value());
  EXPECT_EQ(nullProxyFor('i'), age);
  EXPECT_EQ(nullProxyFor('s'), view.fieldByChar("age", 's'));
  EXPECT_TRUE(view.entries().empty());
  // The codes 0 and E have no proxies of their own here; they lead to ones that report r and v.
  EXPECT_EQ('r', nullProxyFor('0')->typeChar());
  EXPECT_EQ('v', nullProxyFor('E')->typeChar());
}

TEST_F(RecordTest, TypeMismatchNamesBothCodes) {
  auto user = graph_.make("User");
  Graph::setInt(*user, "age", 7);
  const Record& view = *user;
  try {
    view.fieldByChar("age", 's');
    FAIL() << "no mismatch";
  } catch (const MismatchException& e) {
    EXPECT_STREQ("mismatch type: requested `s', have `i'", e.what());
  }
  EXPECT_THROW(user->fieldByChar("age", 'd'), MismatchException);
  // A blank as the requested code accepts whatever type the field has.
  EXPECT_EQ('i', view.fieldByChar("age", ' ')->typeChar());
  EXPECT_EQ(7, Graph::intOf(user, "age"));
  try {
    // The field is absent, so there is no stored type to disagree with. The code itself is
    // rejected, with a different message.
    view.fieldByChar("other", 'x');
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ("unknown field type for getting: x", e.what());
  }
}

TEST_F(RecordTest, FieldFinderFindsWhatFindFieldFinds) {
  auto user = graph_.user("1", "Ann", 3);
  Graph::setDouble(*user, "score", 1.5);
  Graph::setNullField(*user, "bestFriend", 'r');
  const std::vector<std::string> names{"",   "a",    "age",   "ag",    "ageX", "bestFriend",
                                       "id", "name", "names", "score", "zzz",  "\xff"};
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    // One finder serves all six lookups of a round, so whatever position it remembers must not
    // spoil a later lookup, including repeated names and, in the unsorted rounds, names that go
    // backwards.
    Record::FieldFinder finder(user.get());
    // A finder over a null record finds nothing instead of failing.
    Record::FieldFinder none(nullptr);
    std::vector<std::string> asked;
    for (int i = 0; i < 6; ++i) asked.push_back(names[random() % names.size()]);
    // Half the rounds ask in ascending order, as shapes do.
    if (round % 2) std::sort(asked.begin(), asked.end());
    for (const auto& name : asked) {
      EXPECT_EQ(user->findField(name), finder.find(name)) << name << " round " << round;
      EXPECT_EQ(nullptr, none.find(name));
    }
  }
}

TEST_F(RecordTest, MutableCloneCopiesOnWrite) {
  auto original = graph_.user("1", "Ann", 30);
  auto clone = original->mutableClone();
  const TypeProxy* sharedName = original->findField("name");
  EXPECT_EQ(sharedName, clone->findField("name"));
  // Original and clone are the two owners of one proxy; cloning copied no field values.
  EXPECT_EQ(2, sharedName->refCount());

  // age is shared at this point, so the clone takes a proxy of its own before the write. Without
  // that step the original would change to 31 as well. The untouched name remains shared.
  Graph::setInt(*clone, "age", 31);
  EXPECT_EQ(30, Graph::intOf(original, "age"));
  EXPECT_EQ(31, Graph::intOf(clone, "age"));
  EXPECT_EQ(sharedName, clone->findField("name"));
  EXPECT_NE(original->findField("age"), clone->findField("age"));
}

TEST_F(RecordTest, PrimaryKeys) {
  auto user = graph_.user("42", "Ann");
  EXPECT_TRUE(user->hasPrimaryKey());
  EXPECT_EQ("42", user->primaryKeyValue());
  EXPECT_EQ(graph_.key("User", "42"), user->nodeKeyValue());

  auto nullKey = graph_.make("User");
  // A key that is present but null counts as no key, the same as an absent one.
  Graph::setNullField(*nullKey, "id", 's');
  EXPECT_FALSE(nullKey->hasPrimaryKey());
  EXPECT_FALSE(graph_.make("User")->hasPrimaryKey());

  auto profile = graph_.make("Profile");
  Graph::setString(*profile, "bio", "hi");
  EXPECT_FALSE(profile->hasPrimaryKey());

  auto wrongKey = graph_.make("User");
  // An int where the string key belongs raises an exception instead of quietly counting as no key.
  Graph::setInt(*wrongKey, "id", 1);
  EXPECT_THROW(wrongKey->hasPrimaryKey(), MismatchException);
}

TEST_F(RecordTest, MergeKeepsTheSameObjectWhenNothingChanged) {
  RecordPtr existing = graph_.user("1", "Ann", 30);
  EXPECT_EQ(existing, mergeRecords(existing, existing));
  EXPECT_EQ(existing, mergeRecords(existing, nullptr));
  EXPECT_EQ(existing, mergeRecords(existing, graph_.user("1", "Ann", 30)));
  RecordPtr page = graph_.node("Page", "1");
  // The two ids are equal but the types differ, so nothing is combined and the incoming record is
  // returned as it is.
  EXPECT_EQ(page, mergeRecords(existing, page));

  // Unset incoming fields are skipped.
  auto sparse = graph_.node("User", "1");
  // On a mutable record, asking for an absent field adds it, which leaves age present but unset.
  sparse->fieldByChar("age", 'i');
  EXPECT_EQ(existing, mergeRecords(existing, sparse));

  auto incoming = graph_.node("User", "1");
  Graph::setInt(*incoming, "age", 31);
  Graph::setDouble(*incoming, "score", 2.5);
  auto merged = mergeRecords(existing, incoming);
  // A real change produces a new record. The existing one keeps its age of 30, so other holders of
  // it see no difference, and both share the proxy of the unchanged name.
  ASSERT_NE(existing, merged);
  EXPECT_EQ(31, Graph::intOf(merged, "age"));
  EXPECT_EQ("Ann", Graph::stringOf(merged, "name"));
  EXPECT_EQ(2.5,
            static_cast<const ScalarProxy<double>*>(merged->fieldByChar("score", 'd'))->value());
  EXPECT_EQ(30, Graph::intOf(existing, "age"));
  EXPECT_EQ(existing->findField("name"), merged->findField("name"));
}

TEST_F(RecordTest, DoubleMergeTolerance) {
  // 1.0 + 1e-16 rounds to 1.0; the next double above 1.0 is the closest distinct value.
  const double kAboveOne = std::nextafter(1.0, 2.0);
  // The tolerance grows with the values. Near 1 a difference of 0.0001 is a change while the
  // neighbouring double is not, and around 1e300 the same ratios decide alike although the
  // absolute gaps are huge. 0.0 and 1e-310 also count as equal.
  struct Case {
    double stored;
    double incoming;
    bool changes;
  } cases[] = {
      {kAboveOne, 1.0, false},   {1.0001, 1.0, true}, {0.0, 0.0, false},
      {0.0, 1e-310, false},      {-1.0, 1.0, true},   {1e300, 1e300 * (1 + 2e-16), false},
      {1e300, 1.0001e300, true}, {-2.5, -2.5, false},
  };
  for (const auto& c : cases) {
    ScalarProxy<double> proxy;
    proxy.set(c.stored);
    ScalarProxy<double> incoming;
    incoming.set(c.incoming);
    EXPECT_EQ(c.changes, proxy.merge(incoming)) << c.stored << " <- " << c.incoming;
    // Within the tolerance the stored number stays exactly as it was; it does not drift towards
    // the incoming one.
    EXPECT_EQ(c.changes ? c.incoming : c.stored, proxy.value());
  }
  ScalarVectorProxy<double> list;
  list.set(std::vector<double>{1.0});
  ScalarVectorProxy<double> close;
  close.set(std::vector<double>{kAboveOne});
  // Lists compare their elements exactly: the pair that a scalar merge ignores makes these lists
  // differ, and the merge replaces the stored one.
  EXPECT_FALSE(list.equals(&close));
  EXPECT_TRUE(list.merge(close));
}

TEST_F(RecordTest, MergeOfSetButNullField) {
  ScalarProxy<int> proxy;
  proxy.set(5);
  ScalarProxy<int> null;
  // Set without a value means null, which is a state apart from unset: null overwrites the 5,
  // while the unset proxy further down changes nothing.
  null.setIsSet(true);
  EXPECT_TRUE(proxy.merge(null));
  EXPECT_TRUE(proxy.isSet());
  EXPECT_FALSE(proxy.hasValue());
  // A null int reads as 0, so only hasValue tells it from a real 0.
  EXPECT_EQ(0, proxy.value());
  EXPECT_FALSE(proxy.merge(null));
  ScalarProxy<int> unset;
  EXPECT_FALSE(proxy.merge(unset));
  ScalarProxy<double> other;
  other.set(1.0);
  // A proxy of another value type is refused; 1.0 is not converted to an int.
  EXPECT_THROW(proxy.mergeValue(other), std::bad_cast);
}

TEST_F(RecordTest, ReferenceMerges) {
  // A Profile has no key, so a reference to one holds the record inline, while a reference to a
  // User with an id holds just the key. The cases below cover all four combinations of the two
  // forms.
  RecordPtr profileA = [&] {
    auto p = graph_.make("Profile");
    Graph::setString(*p, "bio", "a");
    return p;
  }();
  RecordPtr profileB = [&] {
    auto p = graph_.make("Profile");
    auto page = graph_.node("Page", "p1");
    Graph::setRef(*p, "homepage", page);
    return p;
  }();
  RecordPtr profileA2 = [&] {
    auto p = graph_.make("Profile");
    Graph::setString(*p, "bio", "a");
    return p;
  }();
  RecordPtr user1 = graph_.node("User", "1");
  RecordPtr user2 = graph_.node("User", "2");

  struct Case {
    const char* name;
    RecordPtr stored;
    RecordPtr incoming;
    bool changes;
    // Whether the reference holds a record afterwards, which is index 0 of the variant, rather
    // than a key.
    bool inlineAfter;
  } cases[] = {
      {"equal inline records", profileA, profileA2, false, true},
      {"different inline records", profileA, profileB, true, true},
      {"inline then key", profileA, user1, true, false},
      {"key then inline", user1, profileA, true, true},
      {"same key", user1, graph_.node("User", "1"), false, false},
      {"other key", user1, user2, true, false},
  };
  for (const auto& c : cases) {
    RecordProxy proxy(c.stored);
    RecordProxy incoming(c.incoming);
    EXPECT_EQ(c.changes, proxy.merge(incoming)) << c.name;
    ASSERT_TRUE(proxy.reference()) << c.name;
    EXPECT_EQ(c.inlineAfter, proxy.reference()->which() == 0) << c.name;
    // equals has to agree with merge: a fresh proxy equals the incoming one exactly when merging
    // changed nothing.
    EXPECT_EQ(!c.changes, RecordProxy(c.stored).equals(&incoming)) << c.name;
  }

  // Inline records merge field by field.
  RecordProxy proxy(profileA);
  // profileA has only a bio and profileB only a homepage. Replacing the record would lose the bio;
  // merging keeps both.
  proxy.merge(RecordProxy(profileB));
  // An inline record needs no lookup, so the empty store is enough as a source.
  auto merged = proxy.fetchRecordImpl(*nodestore::EmptyNodeStore::instance());
  EXPECT_EQ("a", Graph::stringOf(merged, "bio"));
  EXPECT_TRUE(merged->findField("homepage")->hasValue());

  // A key resolves through the source; a missing record resolves to null.
  RecordProxy byKey(user1);
  auto source = sourceOf({graph_.user("1", "Ann")});
  EXPECT_EQ("Ann", Graph::stringOf(byKey.fetchRecordImpl(*source), "name"));
  EXPECT_FALSE(RecordProxy(user2).fetchRecordImpl(*source));
}

TEST_F(RecordTest, RecordListMerges) {
  // Leaves out a field whose argument is empty or null, so list entries with different sets of
  // fields can be built.
  auto item = [&](const std::string& bio, const std::string* page) {
    auto p = graph_.make("Profile");
    if (!bio.empty()) Graph::setString(*p, "bio", bio);
    if (page) Graph::setRef(*p, "homepage", graph_.node("Page", *page));
    return RecordPtr(p);
  };
  const std::string pageX = "x";
  RecordVectorProxy three;
  three.set({item("a", nullptr), item("b", nullptr), item("c", nullptr)});
  RecordVectorProxy two;
  two.set({item("", &pageX), item("B", nullptr)});

  RecordVectorProxy additive;
  ASSERT_TRUE(additive.merge(three));
  // Pairs the entries by position and ends with the incoming length. Entry 0 keeps its bio "a" and
  // gains the homepage, the bio of entry 1 changes from "b" to "B", and the third entry is
  // dropped.
  ASSERT_TRUE(additive.additiveMerge(two));
  const auto& source = *nodestore::EmptyNodeStore::instance();
  auto entries = additive(source);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("a", Graph::stringOf(entries[0], "bio"));
  EXPECT_TRUE(entries[0]->findField("homepage")->hasValue());
  EXPECT_EQ("B", Graph::stringOf(entries[1], "bio"));
  EXPECT_FALSE(additive.additiveMerge(additive));

  RecordVectorProxy plain;
  plain.merge(three);
  // The plain merge replaces the list as a whole, so entry 0 has the homepage but no bio.
  ASSERT_TRUE(plain.merge(two));
  entries = plain(source);
  ASSERT_EQ(2u, entries.size());
  EXPECT_FALSE(entries[0]->findField("bio"));
  EXPECT_FALSE(plain.merge(two));

  RecordVectorProxy null;
  null.setIsSet(true);
  // A null list clears the two entries, and merging it a second time changes nothing.
  EXPECT_TRUE(plain.merge(null));
  EXPECT_FALSE(plain.hasValue());
  EXPECT_FALSE(plain.merge(null));
}

TEST_F(RecordTest, ListResolutionSkipsMissingRecords) {
  RecordVectorProxy list;
  list.set({graph_.node("User", "1"), graph_.node("User", "2"), graph_.node("User", "3")});
  auto source = sourceOf({graph_.user("1", "a"), graph_.user("3", "c")});
  // The result can be shorter than the list, so indexes do not carry over: user 3 is the third
  // entry but ends up at index 1.
  auto found = list(*source);
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ("a", Graph::stringOf(found[0], "name"));
  EXPECT_EQ("c", Graph::stringOf(found[1], "name"));
}

TEST_F(RecordTest, ShrinkSourceCopiesACycleOnce) {
  auto ann = graph_.user("1", "Ann");
  auto bob = graph_.user("2", "Bob");
  // The two users refer to each other, and bob is also in ann's list of friends, so the walk meets
  // both of them more than once.
  Graph::setRef(*ann, "bestFriend", bob);
  Graph::setRef(*bob, "bestFriend", ann);
  auto profile = graph_.make("Profile");
  Graph::setRef(*profile, "homepage", graph_.node("Page", "home"));
  Graph::setRef(*bob, "profile", profile);
  Graph::setList(*ann, "friends", {graph_.node("User", "3"), bob});
  auto unrelated = graph_.user("4", "Dan");
  auto source =
      sourceOf({ann, bob, graph_.node("Page", "home"), graph_.user("3", "Cy"), unrelated});

  nodestore::NodeSourceBuilder copy;
  // From ann the walk reaches bob, user 3 and the Page, the last through bob's inline profile,
  // which has no key and is not counted. That makes four records with ann herself. The walk has to
  // stop at records already copied, or the cycle would never end. Dan is not referenced and stays
  // out.
  shrinkSource(ann, *source, &copy);
  EXPECT_EQ(4, copy.size());
  EXPECT_EQ(ann, copy.fetchNode(ann->nodeKeyValue()));
  EXPECT_EQ(bob, copy.fetchNode(bob->nodeKeyValue()));
  EXPECT_TRUE(copy.fetchNode(graph_.key("Page", "home")));
  EXPECT_FALSE(copy.fetchNode(unrelated->nodeKeyValue()));
  shrinkSource(nullptr, *source, &copy);
  EXPECT_EQ(4, copy.size());
}

// Builds the same pseudo-random record from the same seed, with no proxy shared between builds.
std::shared_ptr<Record> randomUser(const Graph& graph, uint32_t seed, int depth = 0) {
  // All choices come from this one generator in a fixed order, so equal seeds take equal branches.
  // Adding or moving a pick shifts the draws after it and gives other records for the same seeds.
  std::mt19937 rng(seed);
  // Yields 0 to n - 1, so pick(2) works as a coin toss. n must be above 0, since it is the divisor
  // of a remainder.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto user = graph.node("User", std::to_string(pick(20)));
  if (pick(2)) Graph::setString(*user, "name", "n" + std::to_string(pick(1000)));
  if (pick(2)) Graph::setInt(*user, "age", pick(100) - 50);
  if (pick(2)) Graph::setDouble(*user, "score", pick(1000) / 7.0);
  if (pick(2)) {
    static_cast<ScalarProxy<bool>*>(user->fieldByChar("verified", 'b'))->set(pick(2) == 1);
  }
  if (pick(2)) {
    static_cast<ScalarProxy<TimePoint>*>(user->fieldByChar("joined", 'c'))
        ->set(TimePoint(std::chrono::nanoseconds(pick(1 << 30))));
  }
  if (pick(2)) {
    // The size may be 0, which sets an empty list, as opposed to leaving the field unset.
    std::vector<std::string> tags(pick(4));
    for (auto& tag : tags) tag = "t" + std::to_string(pick(9));
    static_cast<ScalarVectorProxy<FancyString>*>(user->fieldByChar("tags", 'S'))->set(tags);
  }
  if (pick(2)) {
    std::vector<double> scores(pick(4));
    for (auto& score : scores) score = pick(100) / 3.0;
    static_cast<ScalarVectorProxy<double>*>(user->fieldByChar("scores", 'D'))->set(scores);
  }
  if (pick(2)) {
    std::vector<bool> flags(pick(5));
    // std::vector<bool> has no real element references, so this loop goes by index, unlike the
    // ones above.
    for (size_t i = 0; i < flags.size(); ++i) flags[i] = pick(2) == 1;
    static_cast<ScalarVectorProxy<bool>*>(user->fieldByChar("flags", 'B'))->set(flags);
  }
  if (pick(3) == 0) Graph::setNullField(*user, "counts", 'I');
  if (pick(2)) Graph::setRef(*user, "bestFriend", graph.node("User", std::to_string(pick(20))));
  if (pick(2)) {
    std::vector<RecordPtr> friends;
    for (int i = pick(4); i > 0; --i)
      friends.push_back(graph.node("User", std::to_string(pick(20))));
    Graph::setList(*user, "friends", friends);
  }
  if (depth < 2 && pick(2)) {
    auto profile = graph.make("Profile");
    Graph::setString(*profile, "bio", "b" + std::to_string(pick(50)));
    if (pick(2)) Graph::setRef(*profile, "homepage", graph.node("Page", std::to_string(pick(5))));
    Graph::setRef(*user, "profile", profile);
  }
  return user;
}

TEST_F(RecordTest, RandomizedMergeWithAnEqualCopyKeepsThePointer) {
  for (uint32_t seed = 1; seed <= 500; ++seed) {
    RecordPtr existing = randomUser(graph_, seed);
    // Equal in value but built separately, so the merge cannot rely on identical pointers and has
    // to compare the fields themselves.
    RecordPtr copy = randomUser(graph_, seed);
    ASSERT_NE(existing, copy);
    ASSERT_TRUE(*existing == *copy) << seed;
    EXPECT_EQ(existing, mergeRecords(existing, copy)) << seed;
    EXPECT_EQ(existing, additiveMergeRecords(existing, copy)) << seed;

    // A different record merged in changes exactly when it brings something new.
    RecordPtr other = randomUser(graph_, seed + 100000);
    auto merged = mergeRecords(existing, other);
    // The pointer test and the value test must reach the same verdict: a new object is only
    // justified if its contents differ from the existing record.
    EXPECT_EQ(merged == existing, *mergeRecords(existing, other) == *existing) << seed;
    // Merging the same contents again brings nothing new, so the pointer must hold this time.
    EXPECT_EQ(merged, mergeRecords(merged, randomUser(graph_, seed + 100000))) << seed;
  }
}

TEST_F(RecordTest, SharingBeyondTheCounterTakesPrivateCopies) {
  auto original = graph_.user("1", "Ann", 30);
  std::vector<std::shared_ptr<Record>> clones;
  // More owners than a uint16_t can count, whose maximum is 65535. The counter stops there and
  // further clones take copies of their own. If it wrapped instead, 70001 owners would read as
  // 4465, and the proxy could be freed while still in use.
  constexpr int kClones = 70000;
  clones.reserve(kClones);
  for (int i = 0; i < kClones; ++i) clones.push_back(original->mutableClone());
  EXPECT_EQ(std::numeric_limits<uint16_t>::max(), original->findField("name")->refCount());
  // Steps of 997 sample 71 clones on both sides of the limit, sharing ones as well as those with
  // private copies.
  for (int i = 0; i < kClones; i += 997) EXPECT_EQ("Ann", Graph::stringOf(clones[i], "name"));
  clones.clear();
  // Clones with private copies never raised this count, so they must not lower it either. It ends
  // at exactly 1, for the original itself.
  EXPECT_EQ(1, original->findField("name")->refCount());
  EXPECT_EQ("Ann", Graph::stringOf(original, "name"));
}

// accept picks the visit overload for the proxy's concrete type, and each overload appends the
// proxy's code. The string therefore shows which proxies were visited and in what order.
class CodeRecorder : public TypeProxyVisitor {
 public:
  std::string codes;
  void visit(const ScalarProxy<bool>& p) override { codes += p.typeChar(); }
  void visit(const ScalarProxy<double>& p) override { codes += p.typeChar(); }
  void visit(const ScalarProxy<int>& p) override { codes += p.typeChar(); }
  void visit(const ScalarProxy<TimePoint>& p) override { codes += p.typeChar(); }
  void visit(const ScalarProxy<FancyString>& p) override { codes += p.typeChar(); }
  void visit(const ScalarVectorProxy<bool>& p) override { codes += p.typeChar(); }
  void visit(const ScalarVectorProxy<double>& p) override { codes += p.typeChar(); }
  void visit(const ScalarVectorProxy<int>& p) override { codes += p.typeChar(); }
  void visit(const ScalarVectorProxy<TimePoint>& p) override { codes += p.typeChar(); }
  void visit(const ScalarVectorProxy<FancyString>& p) override { codes += p.typeChar(); }
  void visit(const RecordProxy& p) override { codes += p.typeChar(); }
  void visit(const RecordVectorProxy& p) override { codes += p.typeChar(); }
};

TEST_F(RecordTest, VisitorsAndTypeNumbers) {
  CodeRecorder recorder;
  const std::string all = "bdicsBDICSrv";
  for (char code : all) nullProxyFor(code)->accept(recorder);
  // The null proxy of the blank code adds nothing, so the recorded codes still equal the twelve
  // letters.
  nullProxyFor(' ')->accept(recorder);
  EXPECT_EQ(all, recorder.codes);
  // Numbers follow the order of the string, starting at 1: b is 1 and v is 12. 0 is left for the
  // blank code.
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(static_cast<int>(i + 1), fieldTypeNumber(all[i]));
  EXPECT_EQ(0, fieldTypeNumber(' '));
}

}  // namespace
