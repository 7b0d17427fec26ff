/*
 * Checks which item queries the local side and the cloud side accept, and which items a matcher
 * built from a query lets through. The support tests send tables of queries through CheckSupport,
 * which also compares the log line that a refusal leaves. The matcher tests mostly go through
 * Matches, which supplies a fixed root id and asks about a single item. The two halves meet in
 * CreateItemQueryMatcher, which gives no matcher for a full-text query, one of those the local
 * check refuses.
 */
#include "client/common/queryhelper.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/common/item_util.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::Item;
using fenwel::ds::ItemQueryRequest;
using testing::ScopedLogCapture;

// One row of a support table. The level and line matter only for refused queries; supported rows
// carry 0 and an empty text that are not compared.
struct SupportCase {
  const char* name;
  std::function<void(ItemQueryRequest*)> fill;
  bool supported;
  int32_t level;
  const char* line;
};

// Gives each row its own query and log capture, so a line logged for one row can't count for the
// next. A supported query must log nothing. A refused one must log exactly one line, so a check
// that went on to report a second reason would fail here.
void CheckSupport(const std::vector<SupportCase>& cases, bool (*check)(const ItemQueryRequest&),
                  const char* function) {
  for (const SupportCase& c : cases) {
    ScopedLogCapture capture;
    ItemQueryRequest query;
    c.fill(&query);
    EXPECT_EQ(check(query), c.supported) << c.name;
    std::vector<testing::CapturedLine> lines = capture.sink().lines();
    if (c.supported) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    // This leaves the whole helper on failure, skipping the remaining rows, because the lines
    // below read lines[0].
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].level, c.level) << c.name;
    // Looks for a fragment such as ":IsQuerySupported Error: too many", so whatever the log puts
    // before the colon doesn't matter. The space after the name keeps IsQuerySupported from being
    // found in IsQuerySupportedByVespera.
    EXPECT_NE(lines[0].text.find(std::string(":") + function + " " + c.line), std::string::npos)
        << c.name << ": " << lines[0].text;
  }
}

// Refusals come at two levels: ERROR for badly formed property conditions and the deprecated
// sources field, INFO for conditions that the local side doesn't handle. Presence alone doesn't
// always refuse a query: unparented is refused when true but accepted when set to false.
TEST(QuerySupportTest, LocalSideChecksInOrder) {
  CheckSupport(
      {
          {"empty", [](ItemQueryRequest*) {}, true, 0, ""},
          {"two values",
           [](ItemQueryRequest* q) {
             // The key is set, so the only thing wrong is that two typed values are given for it.
             q->set_local_property_key("k");
             q->set_local_property_bool_value(true);
             q->set_local_property_string_value("s");
           },
           false, ERROR, "Error: too many local property values set"},
          {"value without key", [](ItemQueryRequest* q) { q->set_local_property_int64_value(3); },
           false, ERROR, "Error: local property value set without key being set"},
          {"owners all me",
           [](ItemQueryRequest* q) {
             // Repeating the field is not what gets a query refused, whatever the message in the
             // next row says: two entries of "me" pass.
             q->add_owners()->set_user("me");
             q->add_owners()->set_user("me");
           },
           true, 0, ""},
          {"owner address",
           [](ItemQueryRequest* q) {
             // One owner other than "me" is enough for a refusal, even beside an accepted entry.
             q->add_owners()->set_user("me");
             q->add_owners()->set_user("ada@example.com");
           },
           false, INFO, "Query not supported due to repeated field: owners"},
          {"machine root",
           [](ItemQueryRequest* q) { q->add_folder_feature()->set_feature("machineRoot"); }, true,
           0, ""},
          {"other feature",
           [](ItemQueryRequest* q) { q->add_folder_feature()->set_feature("shiny"); }, false, INFO,
           "Query not supported due to unsupported folder feature: shiny"},
          {"full text", [](ItemQueryRequest* q) { q->add_full_text()->set_text("x"); }, false, INFO,
           "Query not supported due to cloud-only field:\n<DebugString unimplemented>"},
          {"unparented", [](ItemQueryRequest* q) { q->set_unparented(true); }, false, INFO,
           "Query not supported due to cloud-only field:"},
          {"unparented false", [](ItemQueryRequest* q) { q->set_unparented(false); }, true, 0, ""},
          {"sources", [](ItemQueryRequest* q) { q->add_sources()->set_source("s"); }, false, ERROR,
           "Query not supported due to deprecated sources field."},
          {"relevance",
           [](ItemQueryRequest* q) {
             q->mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::RELEVANCE);
           },
           false, INFO, "Relevance sort order is not supported locally."},
          {"trashed date",
           [](ItemQueryRequest* q) {
             q->mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TRASHED_DATE);
           },
           false, INFO,
           "Trashed date sort order is not supported locally. Such support can be added in local "
           "store if needed"},
      },
      IsQuerySupported, "IsQuerySupported");
}

// Refusals on this side are logged as ERROR throughout. Several fields are refused for being
// present at all: an entry with no content is enough for the shared date and for sources. The
// flags for shared and pinned are refused when set to false.
TEST(QuerySupportTest, CloudSideChecksInOrder) {
  auto relevance = [](ItemQueryRequest* q) {
    // Used by two rows, once as the fill function itself and once called from another lambda that
    // holds it by reference. That reference stays valid because CheckSupport is done before this
    // goes out of scope.
    q->mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::RELEVANCE);
  };
  CheckSupport(
      {
          {"empty", [](ItemQueryRequest*) {}, true, 0, ""},
          {"shared date", [](ItemQueryRequest* q) { q->add_shared_with_me_date(); }, false, ERROR,
           "Query not supported due to field: shared with me date"},
          {"not shared", [](ItemQueryRequest* q) { q->set_shared_with_me(false); }, false, ERROR,
           "'Not shared with me' queries are not supported."},
          {"not pinned", [](ItemQueryRequest* q) { q->set_pinned(false); }, false, ERROR,
           "'Not pinned' queries are not supported."},
          {"app id", [](ItemQueryRequest* q) { q->add_source_app_id("a"); }, false, ERROR,
           "Query not supported due to field: source app id"},
          {"sources", [](ItemQueryRequest* q) { q->add_sources(); }, false, ERROR,
           "Query not supported due to deprecated field: sources"},
          {"full text by title",
           [](ItemQueryRequest* q) {
             q->add_full_text()->set_text("x");
             q->mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::TITLE);
           },
           false, ERROR,
           "Sorting is not supported for queries with full text terms. Results are always in "
           "descending relevance order."},
          {"full text by relevance",
           [&](ItemQueryRequest* q) {
             // Full text and the relevance order depend on each other: text with a title sort is
             // refused above, text with relevance passes here, and relevance without text is
             // refused in the next row.
             q->add_full_text()->set_text("x");
             relevance(q);
           },
           true, 0, ""},
          {"relevance without text", relevance, false, ERROR,
           "Relevance sort order can not be specified for queries that are not full text."},
          {"two team spaces",
           [](ItemQueryRequest* q) {
             // The expected message begins with a space of its own, so with the one CheckSupport
             // adds, the search is for two spaces after the function name.
             q->add_team_fenwel_id("a");
             q->add_team_fenwel_id("b");
           },
           false, ERROR, " Query by multiple team fenwel ids not supported"},
      },
      IsQuerySupportedByVespera, "IsQuerySupportedByVespera");
}

// Names the parent by the alias "root" rather than by a real id, so it can be matched only once
// the real root id is known.
ItemQueryRequest ChildrenOfRoot() {
  ItemQueryRequest query;
  query.add_parent()->set_id("root");
  return query;
}

Item Child(const std::string& parent) {
  Item item;
  item.set_id("child");
  item.add_parent(parent);
  return item;
}

TEST(ItemQueryMatcherTest, RootQueriesNeedTheRootId) {
  // Without a root id the alias can't be resolved, and the result is no matcher at all rather than
  // one that matches nothing.
  EXPECT_EQ(CreateItemQueryMatcher(ChildrenOfRoot(), nullptr), nullptr);
  ItemQueryRequest unsupported;
  unsupported.add_full_text()->set_text("x");
  const std::string root = "0Aroot";
  // A root id is given here, so the null comes from the unsupported full-text condition alone.
  EXPECT_EQ(CreateItemQueryMatcher(unsupported, &root), nullptr);

  auto matcher = CreateItemQueryMatcher(ChildrenOfRoot(), &root);
  ASSERT_NE(matcher, nullptr);
  EXPECT_EQ(*matcher->root_id(), root);
  // The alias is replaced by the real id before comparing, so a parent of "0Aroot" matches while a
  // parent spelled "root" does not.
  EXPECT_TRUE(matcher->Matches(Child("0Aroot")));
  EXPECT_FALSE(matcher->Matches(Child("root")));

  ScopedLogCapture capture;
  // With no root id to put in its place, the alias comes back unchanged and an error is logged.
  // Any other id passes through without needing one, as "x" does below.
  EXPECT_EQ(IdOrRoot("root", nullptr), "root");
  EXPECT_TRUE(
      capture.sink().Contains(":IdOrRoot Logic error: can't call IdOrRoot when root id is null."));
  EXPECT_EQ(IdOrRoot("x", nullptr), "x");
  // The alias counts both as a parent and as the id asked for; an empty query needs no root id.
  EXPECT_TRUE(QueryNeedsRootId(ChildrenOfRoot()));
  ItemQueryRequest by_id;
  by_id.set_id("root");
  EXPECT_TRUE(QueryNeedsRootId(by_id));
  EXPECT_FALSE(QueryNeedsRootId(ItemQueryRequest()));
}

// Builds a matcher with "0Aroot" as the root id and asks it about one item. A missing matcher
// fails the test by itself, so the false returned for it can't pass unnoticed where a caller
// expects no match. The root string is declared before the matcher, which is given its address,
// and so outlives it.
bool Matches(const ItemQueryRequest& query, const Item& item) {
  const std::string root = "0Aroot";
  auto matcher = CreateItemQueryMatcher(query, &root);
  EXPECT_NE(matcher, nullptr);
  return matcher != nullptr && matcher->Matches(item);
}

Item Titled(const std::string& title) {
  Item item;
  item.set_id("t");
  item.set_title(title);
  return item;
}

TEST(ItemQueryMatcherTest, TitleWordsStartTheTitleOrFollowABlank) {
  ItemQueryRequest query;
  // The underscore parts words as a blank does, giving "annual" and "report". Both must be found,
  // in either order and in any case. "annualreport" fails because "report" follows no blank, and
  // "biannual report" because "annual" sits inside a word.
  query.add_title()->set_title("annual_report");
  query.mutable_title(0)->set_match_type(fenwel::ds::TitleSpec::CONTAINS);
  EXPECT_TRUE(Matches(query, Titled("Annual Report 2017")));
  EXPECT_TRUE(Matches(query, Titled("my report annual")));
  EXPECT_FALSE(Matches(query, Titled("annualreport")));
  EXPECT_FALSE(Matches(query, Titled("biannual report")));
  EXPECT_FALSE(Matches(query, Item()));  // no title at all, negated or not
  // Negation turns round the word test only, so "biannual report" now matches.
  query.mutable_title(0)->set_negate(true);
  EXPECT_TRUE(Matches(query, Titled("biannual report")));
  EXPECT_FALSE(Matches(query, Item()));

  ItemQueryRequest exact;
  exact.add_title()->set_title("Plan");
  exact.mutable_title(0)->set_match_type(fenwel::ds::TitleSpec::EQUALS);
  // EQUALS compares case, unlike CONTAINS above.
  EXPECT_TRUE(Matches(exact, Titled("Plan")));
  EXPECT_FALSE(Matches(exact, Titled("plan")));
}

TEST(ItemQueryMatcherTest, FlagsMustBeSetAndEqual) {
  ItemQueryRequest starred;
  starred.set_starred(false);
  Item item;
  item.set_id("i");
  EXPECT_FALSE(Matches(starred, item));  // unset reads false, yet does not match
  item.set_starred(false);
  EXPECT_TRUE(Matches(starred, item));

  ItemQueryRequest trashed;
  trashed.set_trashed(true);
  item.set_trashed(true);
  EXPECT_FALSE(Matches(trashed, item));  // neither mine nor in a team space
  item.set_owned_by_me(true);
  EXPECT_TRUE(Matches(trashed, item));
  // Ownership is taken back so that the team space alone has to carry the match. The item is
  // subscribed because, with no team list in the query, an unsubscribed one would match only as
  // the root of its space.
  item.set_owned_by_me(false);
  item.set_team_fenwel_id("tf");
  item.set_subscribed(true);
  EXPECT_TRUE(Matches(trashed, item));
}

TEST(ItemQueryMatcherTest, TeamSpaceLists) {
  Item member;
  member.set_id("m");
  member.set_team_fenwel_id("tf1");
  member.set_subscribed(false);
  member.add_parent("p");
  // Differs from the member only in its id, which equals its team space id; that equality is what
  // makes it the root. It stays unsubscribed and keeps its parent.
  Item root = member;
  root.set_id("tf1");
  ItemQueryRequest all;
  // "ALL" stands for any team space and lets in an unsubscribed member.
  all.add_team_fenwel_id("ALL");
  EXPECT_TRUE(Matches(all, member));
  ItemQueryRequest other;
  other.add_team_fenwel_id("tf2");
  EXPECT_FALSE(Matches(other, member));
  // The listed spaces are alternatives: "tf2" still doesn't fit, but "tf1" is enough.
  other.add_team_fenwel_id("tf1");
  EXPECT_TRUE(Matches(other, member));
  // Without a list, an unsubscribed team-space item only as the space's root.
  EXPECT_FALSE(Matches(ItemQueryRequest(), member));
  EXPECT_TRUE(Matches(ItemQueryRequest(), root));
}

TEST(ItemQueryMatcherTest, DateOperatorsAndOtherConditions) {
  Item item;
  item.set_id("i");
  item.set_modified_date_millis(100);
  // The item's date and the query's are both 100, so the table shows how each operator treats
  // equal dates: 1, 3 and 5 accept them, while 2, 4, 6 and 0 do not.
  const std::pair<int, bool> operators[] = {{1, true}, {2, false}, {3, true}, {4, false},
                                            {5, true}, {6, false}, {0, false}};
  for (const auto& [op, expected] : operators) {
    ItemQueryRequest query;
    fenwel::ds::DateSpec* date = query.add_modified_date();
    date->set_operator_(static_cast<fenwel::ds::DateSpec::Operator>(op));
    date->set_date_millis(100);
    EXPECT_EQ(Matches(query, item), expected) << op;
  }
  ItemQueryRequest viewed;
  // The item has no such date. Unset, it reads as 0, the very date asked for, and still must not
  // match.
  viewed.add_last_viewed_by_me_date()->set_date_millis(0);
  EXPECT_FALSE(Matches(viewed, item));  // the compared date must be set

  ItemQueryRequest owners;
  owners.add_owners()->set_user("me");
  EXPECT_FALSE(Matches(owners, item));
  // The same item goes through the following blocks with its changes kept: this flag is what makes
  // the shared query fail further down, until it is cleared there.
  item.set_owned_by_me(true);
  EXPECT_TRUE(Matches(owners, item));

  ItemQueryRequest mime;
  mime.add_mime_type()->set_mime_type("image/png");
  mime.add_mime_type()->set_mime_type("text/plain");
  item.set_mime_type("text/plain");
  EXPECT_TRUE(Matches(mime, item));
  // The plain entries are alternatives, so "text/plain" matched as the second of them. A negated
  // entry overrules them: the type is still listed as wanted, yet the item is now refused.
  mime.add_mime_type()->set_mime_type("text/plain");
  mime.mutable_mime_type(2)->set_negate(true);
  EXPECT_FALSE(Matches(mime, item));

  ItemQueryRequest property;
  property.set_local_property_key(kPinnedKey);
  property.set_local_property_bool_value(true);
  // A property the item doesn't have fails the condition; it has to be stored under the same key
  // with the same value.
  EXPECT_FALSE(Matches(property, item));
  SetLocalOnlyBoolProperty(kPinnedKey, true, &item);
  EXPECT_TRUE(Matches(property, item));

  ItemQueryRequest shared;
  shared.set_shared_with_me(true);
  // A sharing date is what marks an item as shared, but it counts only for items the user doesn't
  // own.
  item.set_shared_with_me_date_millis(5);
  EXPECT_FALSE(Matches(shared, item));  // owned by me
  item.set_owned_by_me(false);
  EXPECT_TRUE(Matches(shared, item));

  ItemQueryRequest spaces;
  spaces.add_spaces()->set_space(fenwel::ds::SpaceSpec::GLIMRA);
  EXPECT_FALSE(Matches(spaces, item));
  item.add_spaces()->set_space(fenwel::ds::SpaceSpec::GLIMRA);
  EXPECT_TRUE(Matches(spaces, item));

  ItemQueryRequest hidden;
  hidden.set_hidden(false);
  // As with starred, an unset flag doesn't match a query for false.
  EXPECT_FALSE(Matches(hidden, item));
  item.set_hidden(false);
  EXPECT_TRUE(Matches(hidden, item));

  Item unparented;
  unparented.set_id("u");
  unparented.set_subscribed(false);
  // With no parent and no subscription the item is left out of an empty query, but asking for its
  // id finds it.
  EXPECT_FALSE(Matches(ItemQueryRequest(), unparented));
  ItemQueryRequest by_id;
  by_id.set_id("u");
  EXPECT_TRUE(Matches(by_id, unparented));
}

// Parent conditions by stable id or by id, negations, folder features and the explicitly-trashed
// flag, each against one item.
TEST(ItemQueryMatcherTest, ParentsFeaturesAndExplicitTrash) {
  // Shared by the rows below. It has two parents, one of them the root id that Matches supplies,
  // but only one parent stable id, and its ownership is left unset, so it doesn't count as the
  // user's.
  Item item;
  item.set_id("i");
  item.add_parent("p1");
  item.add_parent("0Aroot");
  item.add_parent_stable_id(11);
  item.add_folder_features("machineRoot");
  item.set_explicitly_trashed(true);

  struct Case {
    const char* name;
    std::function<void(ItemQueryRequest*)> fill;
    bool matches;
  };
  // Makes the fill function for one parent condition. The inner lambda copies the arguments
  // because it runs after this call has returned. A stable id of 0 means that none is set.
  auto parent = [](const char* id, bool negate, int64_t stable_id) {
    return [=](ItemQueryRequest* q) {
      fenwel::ds::ParentSpec* spec = q->add_parent();
      spec->set_id(id);
      if (negate) spec->set_negate(true);
      if (stable_id != 0) spec->set_stable_id(stable_id);
    };
  };
  // A negated parent condition looks at the whole parent list: not "p1" fails although the other
  // parent is a different one, and not "p2" holds because neither parent is "p2".
  const Case cases[] = {
      {"parent id", parent("p1", false, 0), true},
      {"other parent", parent("p2", false, 0), false},
      {"root parent", parent("root", false, 0), true},
      {"negated parent", parent("p1", true, 0), false},
      {"negated other parent", parent("p2", true, 0), true},
      // A stable id decides alone; the id beside it is not looked at.
      {"stable id", parent("p2", false, 11), true},
      {"other stable id", parent("p1", false, 12), false},
      {"negated stable id", parent("p2", true, 11), false},
      {"negated me",
       [](ItemQueryRequest* q) {
         // Ownership is unset on the item, which is enough for "not me" to hold.
         q->add_owners()->set_user("me");
         q->mutable_owners(0)->set_negate(true);
       },
       true},
      {"feature", [](ItemQueryRequest* q) { q->add_folder_feature()->set_feature("machineRoot"); },
       true},
      {"missing feature",
       [](ItemQueryRequest* q) { q->add_folder_feature()->set_feature("arbitrarySyncFolder"); },
       false},
      {"explicitly trashed, not mine", [](ItemQueryRequest* q) { q->set_explicitly_trashed(true); },
       false},
      {"not explicitly trashed", [](ItemQueryRequest* q) { q->set_explicitly_trashed(false); },
       false},
  };
  for (const Case& c : cases) {
    ItemQueryRequest query;
    c.fill(&query);
    EXPECT_EQ(Matches(query, item), c.matches) << c.name;
  }
  // Only the ownership changes, so it alone turns the refusal of the explicitly trashed row into a
  // match.
  Item mine = item;
  mine.set_owned_by_me(true);
  ItemQueryRequest explicitly;
  explicitly.set_explicitly_trashed(true);
  EXPECT_TRUE(Matches(explicitly, mine));
}

}  // namespace
}  // namespace brannic
