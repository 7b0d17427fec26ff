/*
 * Exercises the query helpers, mostly by comparing their results with exact expected text or field
 * sets. Quoting is checked a second way, by reading random quoted texts back with a small reader
 * written here, and dates are checked against the system's date tool. The remaining tests build
 * request messages by hand, pass them through combining, field lookup, rewriting or the ready-made
 * queries, and inspect the message that comes out. Several expectations hinge on whether a field
 * was set at all rather than on its value, so a flag set to false is not the same as an untouched
 * one.
 */
#include "client/common/queryutil.h"

#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::MimeTypeSpec;

// Reads a quoted text back: a backslash takes the next character as it is; the closing quote
// must end the input.
bool ReadQuoted(const std::string& quoted, std::string* text) {
  // The size is tested first because front() needs a non-empty string; a lone quote also fails,
  // since it cannot both open and close the text.
  if (quoted.size() < 2 || quoted.front() != '\'') return false;
  text->clear();
  for (size_t i = 1; i < quoted.size(); ++i) {
    char c = quoted[i];
    if (c == '\\') {
      // Stepping onto the escaped character here keeps an escaped quote from being taken for the
      // closing one. A backslash with nothing after it is malformed.
      if (++i >= quoted.size()) return false;
      text->push_back(quoted[i]);
    } else if (c == '\'') {
      // A bare quote before the end means the quoting missed one: in 'a'b' the scan stops at index
      // 2 while the last index is 4, so the result is false.
      return i == quoted.size() - 1;
    } else {
      text->push_back(c);
    }
  }
  // Reached when no closing quote was found, as in 'x\' where the backslash consumes the final
  // quote.
  return false;
}

TEST(QuoteQueryStringTest, QuotesAndBackslashesAreEscaped) {
  EXPECT_EQ(QuoteQueryString("Bob's"), "'Bob\\'s'");
  // Left single, the trailing backslash would escape the closing quote and leave the text open.
  EXPECT_EQ(QuoteQueryString("ends in \\"), "'ends in \\\\'");
  // The input is two characters, a backslash and a quote. Each gets its own backslash, so the
  // result is six characters long, outer quotes included.
  EXPECT_EQ(QuoteQueryString("\\'"), "'\\\\\\''");
  EXPECT_EQ(QuoteQueryString(""), "''");
}

TEST(QuoteQueryStringTest, RandomTitlesReadBackUnchanged) {
  // The fixed seed gives the same titles on each run, so a failure can be repeated.
  std::mt19937 random(134);
  const char alphabet[] = "ab '\\\"x\n";
  for (int n = 0; n < 2000; ++n) {
    std::string title(random() % 12, ' ');
    // sizeof counts the terminating zero, so one is taken off to draw from the 8 real characters.
    // Titles are 0 to 11 characters long, which covers the empty one too.
    for (char& c : title) c = alphabet[random() % (sizeof(alphabet) - 1)];
    std::string back;
    ASSERT_TRUE(ReadQuoted(QuoteQueryString(title), &back)) << title;
    ASSERT_EQ(back, title);
  }
}

// The date of `seconds` in UTC as the system's date tool writes it.
std::string SystemDate(int64_t seconds) {
  // The @ makes the tool read the number as seconds since the epoch, and -u keeps the machine's
  // time zone out of the result.
  std::string command = "date -u -d @" + std::to_string(seconds) + " +%Y-%m-%dT%H:%M:%SZ";
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[64] = {};
  // EXPECT is used because gtest's fatal ASSERT macros work only in functions returning void. If
  // nothing is read, the zeroed buffer yields an empty string.
  EXPECT_NE(fgets(buffer, sizeof(buffer), pipe), nullptr);
  pclose(pipe);
  std::string text = buffer;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(BuildCloudQueryStringTest, ClausesInOrder) {
  EXPECT_EQ(BuildCloudQueryString(ItemQuery()), "");

  ItemQuery example;
  example.add_mime_type()->set_mime_type("application/pdf");
  // Setting a flag to false still produces a clause, while the empty query above produces none.
  example.set_trashed(false);
  example.set_starred(true);
  example.add_parent()->set_id("F");
  EXPECT_EQ(BuildCloudQueryString(example),
            "(mimeType = 'application/pdf') and trashed = false and starred = true and 'F' in "
            "parents");

  ItemQuery title;
  title.add_title()->set_title("x");
  title.mutable_title(0)->set_match_type(fenwel::ds::TitleSpec::EQUALS);
  // Negating an exact title match turns the operator into !=, whereas the other negated terms in
  // this test get a leading "not".
  title.mutable_title(0)->set_negate(true);
  EXPECT_EQ(BuildCloudQueryString(title), "title != 'x'");

  const int64_t new_year = 1483228800;  // 2017-01-01 00:00:00 UTC
  ItemQuery dated;
  // The extra 999 milliseconds must be dropped, not rounded up: 1483228800999 becomes second
  // 1483228800.
  dated.add_modified_date()->set_date_millis(new_year * 1000 + 999);
  dated.mutable_modified_date(0)->set_operator_(fenwel::ds::DateSpec::GREATER_EQUALS);
  // Checks the date tool against a known date first, so that a mismatch on the next line points at
  // the query builder.
  EXPECT_EQ(SystemDate(new_year), "2017-01-01T00:00:00Z");
  EXPECT_EQ(BuildCloudQueryString(dated), "modifiedDate >= '" + SystemDate(new_year) + "'");
  // For this operator value the expected text has no operator, just the field name followed by the
  // date.
  dated.mutable_modified_date(0)->set_operator_(static_cast<fenwel::ds::DateSpec::Operator>(9));
  // Whole-number division gives -999 / 1000 = 0, the epoch itself; rounding down would give -1 and
  // the text 1969-12-31T23:59:59Z.
  dated.mutable_modified_date(0)->set_date_millis(-999);  // cut towards zero
  EXPECT_EQ(BuildCloudQueryString(dated), "modifiedDate '1970-01-01T00:00:00Z'");

  // Fields are filled in the same order as their clauses appear in the expected text, which makes
  // a misplaced clause easier to find.
  ItemQuery everything;
  everything.add_title()->set_title("a'b");
  everything.mutable_title(0)->set_match_type(fenwel::ds::TitleSpec::CONTAINS);
  everything.add_full_text()->set_text("t");
  everything.mutable_full_text(0)->set_negate(true);
  everything.add_mime_type()->set_mime_type("image/");
  // A prefix match is written with "contains", and the plain type stays in a group apart from the
  // negated ones. Those two share one "not (... or ...)", which excludes both.
  everything.mutable_mime_type(0)->set_match_type(fenwel::ds::MimeTypeSpec::PREFIX);
  everything.add_mime_type()->set_mime_type("image/gif");
  everything.mutable_mime_type(1)->set_negate(true);
  everything.add_mime_type()->set_mime_type("image/bmp");
  everything.mutable_mime_type(2)->set_negate(true);
  // Zero is a real date here, the epoch, and must not be treated as a missing one.
  everything.add_last_viewed_by_me_date()->set_date_millis(0);
  everything.mutable_last_viewed_by_me_date(0)->set_operator_(fenwel::ds::DateSpec::LESS);
  everything.set_explicitly_trashed(true);
  everything.set_hidden(false);
  everything.add_parent()->set_id("P");
  everything.mutable_parent(0)->set_negate(true);
  everything.add_ancestor()->set_id("A");
  everything.add_owners()->set_user("me");
  everything.add_owners()->set_user("x@y");
  // Owners split into a positive and a negated group joined by "and", while the two readers below
  // share one group joined by "or".
  everything.mutable_owners(1)->set_negate(true);
  everything.add_readers()->set_user("r1");
  everything.add_readers()->set_user("r2");
  everything.set_shared_with_me(true);
  // This flag has no keyword of its own in the text; it becomes an ancestor clause on 'root'.
  everything.set_root_descendants_only(true);
  everything.set_unparented(false);
  everything.add_folder_feature()->set_feature("machineRoot");
  everything.add_action_item()->set_type(fenwel::ds::ASSIGNMENT);
  everything.add_action_item()->set_any(true);
  everything.mutable_action_item(1)->set_negate(true);
  EXPECT_EQ(BuildCloudQueryString(everything),
            "title contains 'a\\'b' and not fullText contains 't' and (mimeType contains "
            "'image/') and not (mimeType = 'image/gif' or mimeType = 'image/bmp') and "
            "lastViewedByMeDate < '1970-01-01T00:00:00Z' and explicitlyTrashed = true and "
            "hidden = false and not 'P' in parents and 'A' in ancestors and ('me' in owners) and "
            "not ('x@y' in owners) and ('r1' in readers or 'r2' in readers) and sharedWithMe and "
            "'root' in ancestors and unparented = false and 'machineRoot' in folderFeatures and "
            "todos in actionItems and not any in actionItems");
}

MimeTypeSpec Mime(const std::string& type, bool exclude = false) {
  MimeTypeSpec spec;
  spec.set_mime_type(type);
  // Without exclude, negate is left unset rather than set to false.
  if (exclude) spec.set_negate(true);
  return spec;
}

ItemQueryRequest WithTypes(std::initializer_list<MimeTypeSpec> specs) {
  ItemQueryRequest query;
  for (const MimeTypeSpec& spec : specs) *query.add_mime_type() = spec;
  return query;
}

// Flattens the MIME conditions to signed strings, such as "+text/plain" or "-image/png", so one
// vector comparison covers type, sign and order.
std::vector<std::string> Types(const ItemQueryRequest& query) {
  std::vector<std::string> types;
  for (const MimeTypeSpec& spec : query.mime_type()) {
    types.push_back((spec.negate() ? "-" : "+") + spec.mime_type());
  }
  return types;
}

TEST(CombineQueriesTest, MimeConditions) {
  // The types are compared only where combines is true; refused cases leave them empty.
  struct Case {
    ItemQueryRequest a;
    ItemQueryRequest b;
    bool combines;
    std::vector<std::string> types;
  };
  // Wanted types intersect and excluded types add up. An empty list places no restriction, so two
  // empty queries combine, while two disjoint lists are refused. In the "c" case the shared
  // exclusion "a" appears once, and exclusions follow the wanted type in sorted order.
  const Case cases[] = {
      {WithTypes({Mime("text/plain"), Mime("application/pdf")}),
       WithTypes({Mime("text/plain")}),
       true,
       {"+text/plain"}},
      {WithTypes({Mime("application/pdf")}), WithTypes({Mime("text/plain")}), false, {}},
      {WithTypes({Mime("application/pdf"), Mime("image/png", true)}),
       WithTypes({Mime("text/plain")}),
       false,
       {}},
      {WithTypes({}), WithTypes({Mime("image/png", true)}), true, {"-image/png"}},
      {WithTypes({Mime("application/pdf")}), WithTypes({Mime("application/pdf", true)}), false, {}},
      {WithTypes({Mime("b", true), Mime("a", true)}),
       WithTypes({Mime("c"), Mime("a", true)}),
       true,
       {"+c", "-a", "-b"}},
      {WithTypes({}), WithTypes({}), true, {}},
  };
  for (size_t n = 0; n < std::size(cases); ++n) {
    // A fresh capture for each case keeps a refusal logged by one case from affecting the next.
    testing::ScopedLogCapture capture;
    // The result is written into the second query, so a copy is passed and the table stays
    // constant.
    ItemQueryRequest b = cases[n].b;
    EXPECT_EQ(CombineQueries(cases[n].a, &b), cases[n].combines) << n;
    if (cases[n].combines) {
      EXPECT_EQ(Types(b), cases[n].types) << n;
      EXPECT_TRUE(capture.sink().lines().empty()) << n;
    } else {
      EXPECT_TRUE(capture.sink().Contains(
          ":CombineQueries Combined query would return no results. [<DebugString "
          "unimplemented>] [<DebugString unimplemented>]"))
          << n;
    }
  }
}

// The first query's single values win over the second's, values set only in the second survive,
// and repeated entries are appended: parent "B" stays at 0 and "A" lands at 1.
TEST(CombineQueriesTest, OtherFieldsMergeAsMessages) {
  ItemQueryRequest a;
  a.set_starred(true);
  a.add_parent()->set_id("A");
  ItemQueryRequest b;
  b.set_starred(false);
  b.set_trashed(false);
  b.add_parent()->set_id("B");
  ASSERT_TRUE(CombineQueries(a, &b));
  EXPECT_TRUE(b.starred());
  EXPECT_TRUE(b.has_trashed());
  ASSERT_EQ(b.parent_size(), 2);
  EXPECT_EQ(b.parent(1).id(), "A");
}

TEST(QueryFieldsTest, NeededFields) {
  fenwel::ds::SortSpec sort;
  sort.set_folders_first(true);
  sort.set_sort_type(fenwel::ds::SortSpec::MODIFIED_DATE);
  // Putting folders first adds the MIME type to the field being sorted on.
  EXPECT_EQ(SortSpecFields(sort),
            (ItemFieldSet{fenwel::ds::MIME_TYPE, fenwel::ds::MODIFIED_DATE_MILLIS}));
  // Each pair holds a sort type's number and the number of the item field it needs; 0 means that
  // no field is needed.
  const std::pair<int, int> keys[] = {{2, 11}, {3, 32}, {4, 2},   {6, 12},  {7, 25},
                                      {9, 4},  {10, 9}, {11, 67}, {12, 98}, {5, 0}};
  for (const auto& [key, field] : keys) {
    fenwel::ds::SortSpec spec;
    spec.set_sort_type(static_cast<fenwel::ds::SortSpec::SortType>(key));
    ItemFieldSet expected;
    if (field != 0) expected.insert(static_cast<ItemField>(field));
    EXPECT_EQ(SortSpecFields(spec), expected) << key;
  }

  ItemQueryRequest query;
  query.add_fields(fenwel::ds::ICON_URL);
  query.add_owners()->set_user("me");
  query.set_explicitly_trashed(false);
  query.add_spaces();
  // The requested ICON_URL is absent when the last argument is 0 and present when it is 1. A flag
  // set to false and an empty spaces entry both still count as conditions.
  EXPECT_EQ(GetFieldsNeededForQuery(query, 0),
            (ItemFieldSet{fenwel::ds::OWNERS, fenwel::ds::EXPLICITLY_TRASHED, fenwel::ds::SPACES,
                          fenwel::ds::OWNED_BY_ME}));
  EXPECT_EQ(GetFieldsNeededForQuery(query, 1).count(fenwel::ds::ICON_URL), 1u);
  EXPECT_TRUE(QueryFieldsAvailable(query, {}, 1));
  // One of the four needed fields is not enough; the next check passes with the full set.
  EXPECT_FALSE(QueryFieldsAvailable(query, {fenwel::ds::OWNERS}, 0));
  EXPECT_TRUE(QueryFieldsAvailable(query,
                                   {fenwel::ds::OWNERS, fenwel::ds::EXPLICITLY_TRASHED,
                                    fenwel::ds::SPACES, fenwel::ds::OWNED_BY_ME},
                                   0));
}

TEST(QueryRewriteTest, FullTextBecomesTitleWords) {
  ItemQueryRequest query;
  query.add_full_text()->set_text("plan");
  query.mutable_full_text(0)->set_negate(true);
  query.mutable_sort_spec()->set_sort_type(fenwel::ds::SortSpec::RELEVANCE);
  query.mutable_sort_spec()->set_direction(fenwel::ds::SortSpec::DESCENDING);
  ItemQueryRequest converted = ConvertFullTextToTitleQuery(query);
  ASSERT_EQ(converted.title_size(), 1);
  EXPECT_EQ(converted.title(0).title(), "plan");
  EXPECT_TRUE(converted.title(0).negate());
  EXPECT_EQ(converted.title(0).match_type(), fenwel::ds::TitleSpec::CONTAINS);
  EXPECT_FALSE(HasFullTextTerms(converted));
  EXPECT_EQ(converted.sort_spec().sort_type(), fenwel::ds::SortSpec::TITLE);
  EXPECT_EQ(converted.sort_spec().direction(), fenwel::ds::SortSpec::ASCENDING);

  // The earlier conversion left this query's full text in place. With a title already present, the
  // full text is dropped instead of becoming a second title, yet the sort still changes to TITLE.
  query.add_title()->set_title("kept");
  converted = ConvertFullTextToTitleQuery(query);
  ASSERT_EQ(converted.title_size(), 1);
  EXPECT_EQ(converted.title(0).title(), "kept");
  EXPECT_EQ(converted.full_text_size(), 0);
  EXPECT_EQ(converted.sort_spec().sort_type(), fenwel::ds::SortSpec::TITLE);
}

TEST(QueryRewriteTest, LocalOnlyQueriesAndIdReplacement) {
  ItemQueryRequest query;
  query.add_parent()->set_id("local-7");
  EXPECT_TRUE(IsLocalOnlyQuery(query));
  query.mutable_parent(0)->set_negate(true);
  EXPECT_FALSE(IsLocalOnlyQuery(query));
  // Having pinned set makes the query local again, even though its value is false and the parent
  // is negated.
  query.set_pinned(false);
  EXPECT_TRUE(IsLocalOnlyQuery(query));

  ItemQueryRequest ids;
  ids.set_id("local-7");
  ids.add_parent()->set_id("local-7");
  ids.add_parent()->set_id("other");
  // Both the item's own id and the matching parent change, while the parent with another id stays
  // as it was.
  ReplaceIdInQuery("local-7", "0Bcloud", &ids);
  EXPECT_EQ(ids.id(), "0Bcloud");
  EXPECT_EQ(ids.parent(0).id(), "0Bcloud");
  EXPECT_EQ(ids.parent(1).id(), "other");
}

TEST(ReadyMadeQueriesTest, SpacesFoldersTeamSpacesAndRoot) {
  ItemQuery spaces = MakeSpacesQuery(true);
  ASSERT_EQ(spaces.spaces_size(), 2);
  EXPECT_EQ(spaces.spaces(1).space(), fenwel::ds::SpaceSpec::GLIMRA);
  EXPECT_TRUE(spaces.include_unsubscribed());
  EXPECT_FALSE(spaces.root_descendants_only());
  ItemQuery folders = MakeFoldersUnderRootQuery();
  EXPECT_TRUE(folders.root_descendants_only());
  EXPECT_EQ(folders.spaces_size(), 1);
  // The folders query also carries one spaces entry, which adds no clause to the text.
  EXPECT_EQ(BuildCloudQueryString(folders),
            "(mimeType = 'application/vnd.morrin-apps.folder') and 'root' in ancestors");
  ItemQuery team = MakeTeamFenwelFoldersQuery("tf");
  ASSERT_EQ(team.team_fenwel_id_size(), 1);
  EXPECT_EQ(team.team_fenwel_id(0), "tf");
  EXPECT_EQ(team.mime_type_size(), 1);
  EXPECT_EQ(MakeRootItemQuery().id(), "root");
}

}  // namespace
}  // namespace brannic
