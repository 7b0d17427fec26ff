// Local queries over a real file: the statement builder's pieces, paging against an in-memory
// filter and sort of the same items, the fence limit, stored queries and Reset.
#include <algorithm>
#include <optional>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "client/common/itemcomparator.h"
#include "client/common/queryhelper.h"
#include "client/common/sqlite_select_statement_builder.h"
#include "client/common/sqlite_util.h"
#include "client/common/tests/sqlite_store_fixture.h"
#include "testing/filesync/scoped_log_capture.h"

namespace brannic {
namespace {

using fenwel::ds::ItemQueryRequest;
using fenwel::ds::SortSpec;
using testing::ScopedLogCapture;
using testing::StoreFixture;
using testing::Texts;
using Pieces = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Statement builder

bool ContainsRun(const Pieces& pieces, const Pieces& run) {
  // Finds run as neighbouring whole pieces in the same order. How the builder cuts its text is
  // therefore part of what is checked: the same SQL split elsewhere does not match.
  return std::search(pieces.begin(), pieces.end(), run.begin(), run.end()) != pieces.end();
}

// The brackets make the piece borders visible in a failure message; "[a][b]" and "[ab]" would look
// alike if simply joined.
std::string Join(const Pieces& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += "[" + piece + "]";
  return out;
}

// Runs a table of requests through the builder. Strings from the request appear as named
// parameters such as :TDID0, while limits and dates are written into the text as numbers.
TEST(SelectStatementBuilderTest, PieceSequences) {
  const std::string kTitle = "title COLLATE UTF8NOCASE";
  // Plays the last item of the previous page for the case that continues a listing.
  fenwel::ds::Item folder;
  folder.set_id("last");
  folder.set_title("T");
  folder.set_mime_type(kFolderMimeType);
  struct Case {
    const char* name;
    std::function<void(ItemQueryRequest*)> make;
    bool order_by_id;
    // 0 means no LIMIT clause.
    int32_t limit;
    // Null asks for the first page; otherwise the statement must resume after this item.
    const fenwel::ds::Item* last;
    Pieces run;
    // True compares the complete statement with run; false only requires run to occur somewhere in
    // it.
    bool whole;
  } cases[] = {
      {"empty with order_by_id and limit",
       [](ItemQueryRequest*) {},
       true,
       50,
       nullptr,
       {"SELECT proto FROM items ", "WHERE id != :ROOT",
        " AND (subscribed = 1 OR team_fenwel_id is null)", " ORDER BY ", "items.id asc", " LIMIT ",
        "50"},
       true},
      // A limit alone also orders by id, so pages never overlap.
      {"limit without order_by_id",
       [](ItemQueryRequest*) {},
       false,
       7,
       nullptr,
       {"SELECT proto FROM items ", "WHERE id != :ROOT",
        " AND (subscribed = 1 OR team_fenwel_id is null)", " ORDER BY ", "items.id asc", " LIMIT ",
        "7"},
       true},
      {"no limit, no order",
       [](ItemQueryRequest*) {},
       false,
       0,
       nullptr,
       {"SELECT proto FROM items ", "WHERE id != :ROOT",
        " AND (subscribed = 1 OR team_fenwel_id is null)"},
       true},
      {"trashed",
       [](ItemQueryRequest* q) { q->set_trashed(true); },
       false,
       0,
       nullptr,
       {" AND team_fenwel_id is null", " AND trashed = ", "1", " AND is_owner = 1"},
       false},
      {"two team spaces",
       [](ItemQueryRequest* q) {
         // Parameters are numbered by position in the request, so "a" is bound to :TDID0 and "b"
         // to :TDID1.
         q->add_team_fenwel_id("a");
         q->add_team_fenwel_id("b");
       },
       false,
       0,
       nullptr,
       {" AND team_fenwel_id IN (", ":TDID0", ", ", ":TDID1", ")"},
       false},
      {"all team spaces",
       [](ItemQueryRequest* q) { q->add_team_fenwel_id("ALL"); },
       false,
       0,
       nullptr,
       {"SELECT proto FROM items ", "WHERE id != :ROOT"},
       true},
      {"negated contains title",
       [](ItemQueryRequest* q) {
         // The title splits at the underscore into two words with a pattern each. Both must match,
         // and the negation encloses the whole conjunction rather than the single words.
         auto* t = q->add_title();
         t->set_match_type(fenwel::ds::TitleSpec::CONTAINS);
         t->set_title("big_plan");
         t->set_negate(true);
       },
       false,
       0,
       nullptr,
       {" AND ", "NOT (", "(title REGEXP ", ":CTITLE0", " IS NOT NULL)", " AND ", "(title REGEXP ",
        ":CTITLE1", " IS NOT NULL)", ")"},
       false},
      // A prefix pattern's own "%" and "_" are literal.
      {"two mime types",
       [](ItemQueryRequest* q) {
         auto* prefix = q->add_mime_type();
         prefix->set_mime_type("image/");
         prefix->set_match_type(fenwel::ds::MimeTypeSpec::PREFIX);
         q->add_mime_type()->set_mime_type("text/plain");
       },
       false,
       0,
       nullptr,
       {" AND (", "mime_type ", "LIKE ", ":MIM0", " ESCAPE '\\'", " OR ", "mime_type ", "= ",
        ":MIM1", ")"},
       false},
      {"one parent",
       [](ItemQueryRequest* q) { q->add_parent()->set_id("p"); },
       false,
       0,
       nullptr,
       {"SELECT proto FROM items ",
        "INNER JOIN stable_parents ON items.stable_id = stable_parents.item_stable_id ",
        "WHERE id != :ROOT", " AND (subscribed = 1 OR team_fenwel_id is null)",
        " AND parent_stable_id = ", ":PAR0"},
       true},
      {"two parents",
       [](ItemQueryRequest* q) {
         // A single parent uses a join, but a joined row carries one parent and could not equal
         // both "p" and "q". Several parents therefore become one subselect each, all of which
         // must hold.
         q->add_parent()->set_id("p");
         q->add_parent()->set_id("q");
       },
       false,
       0,
       nullptr,
       {" AND stable_id ",
        "IN (SELECT item_stable_id FROM stable_parents WHERE parent_stable_id = ", ":PAR0", ")",
        " AND stable_id ",
        "IN (SELECT item_stable_id FROM stable_parents WHERE parent_stable_id = ", ":PAR1", ")"},
       false},
      {"unknown date operator",
       [](ItemQueryRequest* q) {
         // An operator value with no case of its own is treated as "<=".
         auto* d = q->add_modified_date();
         d->set_operator_(static_cast<fenwel::ds::DateSpec::Operator>(7));
         d->set_date_millis(99);
       },
       false,
       0,
       nullptr,
       {" AND modified_date", " <= ", "99"},
       false},
      // The continuation resumes after (title, id), so the order ends with the id.
      {"title descending, folders first, after a folder",
       [](ItemQueryRequest* q) {
         // After folder "T" with id "last", what remains is any non-folder, a folder whose title
         // sorts below "T", or one titled "T" with an id above "last". The title comparison
         // follows the descending direction, but the id comparison stays ">" because ids ascend in
         // either direction.
         q->mutable_sort_spec()->set_sort_type(SortSpec::TITLE);
         q->mutable_sort_spec()->set_direction(SortSpec::DESCENDING);
         q->mutable_sort_spec()->set_folders_first(true);
       },
       false,
       0,
       &folder,
       {" AND (is_folder = 0 OR ", kTitle, " ", "<", " ", ":OTITLE", " OR (", kTitle, " = ",
        ":OTITLE", " AND items.id > ", ":OID", "))", " ORDER BY ", "is_folder desc, ", kTitle,
        " desc", ", ", "items.id asc"},
       false},
      {"sorted without paging keeps its order alone",
       [](ItemQueryRequest* q) { q->mutable_sort_spec()->set_sort_type(SortSpec::STARRED); },
       false,
       0,
       nullptr,
       {" ORDER BY ", "starred", " asc"},
       false},
  };
  // Translates the parent ids used above to stable ids, since the parent conditions compare stable
  // ids.
  std::unordered_map<std::string, int64_t> ids{{"p", 1}, {"q", 2}};
  for (const Case& c : cases) {
    ItemQueryRequest request;
    c.make(&request);
    auto builder = CreateSelectStatementBuilder(&request, "R", c.order_by_id, false, false, &ids);
    builder->Build(c.limit, c.last);
    const Pieces& pieces = builder->pieces();
    if (c.whole) {
      EXPECT_EQ(pieces, c.run) << c.name << ": " << Join(pieces);
    } else {
      EXPECT_TRUE(ContainsRun(pieces, c.run)) << c.name << ": " << Join(pieces);
    }
  }
  ItemQueryRequest sorted;
  sorted.mutable_sort_spec()->set_sort_type(SortSpec::STARRED);
  auto builder = CreateSelectStatementBuilder(&sorted, "R", false, false, false, &ids);
  builder->Build(0, nullptr);
  // The sort direction is the last piece. Without a limit no later page has to resume, so no id is
  // added to break ties.
  EXPECT_EQ(builder->pieces().back(), " asc");
}

TEST(SelectStatementBuilderTest, ContainsTitlePatternsEscapePunctuation) {
  ItemQueryRequest request;
  auto* title = request.add_title();
  title->set_match_type(fenwel::ds::TitleSpec::CONTAINS);
  title->set_title("big_plan a.b");
  auto builder = CreateSelectStatementBuilder(&request, "R", false, false, false, nullptr);
  builder->Build(0, nullptr);
  // "big_plan a.b" splits at the underscore and the space but not at the dot, which is escaped to
  // match literally. The underscore is listed as a word border because \w counts it as a word
  // character and [^\w] alone would miss "plan" in "big_plan".
  std::deque<std::string> patterns = builder->GetContainsTitlePatterns();
  EXPECT_EQ(patterns,
            (std::deque<std::string>{"(^|[^\\w]|_)big", "(^|[^\\w]|_)plan", "(^|[^\\w]|_)a\\.b"}));
}

// ---------------------------------------------------------------------------------------------
// Pages over a seeded store

class QueryPageTest : public StoreFixture {
 protected:
  // The root must exist before Seed runs, because the folders name it as their parent by id and by
  // stable id.
  void SetUp() override {
    Open();
    ASSERT_EQ(SetRoot("ROOT"), SUCCESS);
    store_->GetRootIdSync(&root_id_);
  }

  // Folders F0..F2 under the root, subscribed, then `count` children spread over them.
  void Seed(int count, uint32_t seed) {
    // A fixed seed gives the same items on every run. Adding or removing a single draw shifts the
    // values of everything generated after it.
    std::mt19937 random(seed);
    // "Beta" and "beta" differ only in case, and "plan 2" and "plan 10" order differently by
    // number than by character, so a mismatch between SQL and in-memory ordering shows up. Seven
    // titles also guarantee many ties.
    std::vector<std::string> words = {"alpha", "Beta", "beta", "plan 2", "plan 10", "Zed", "x"};
    for (int f = 0; f < 3; ++f) {
      fenwel::ds::Item folder = MakeItem("F" + std::to_string(f), 10 + f, "Folder");
      folder.set_mime_type(kFolderMimeType);
      folder.add_parent(root_id_);
      folder.add_parent_stable_id(root_stable_id());
      folder.set_subscribed(true);
      folder.set_primary_sync_parent_id(root_id_);
      Fill(&folder, &random);
      ASSERT_EQ(Persist(folder), SUCCESS);
      items_.push_back(folder);
    }
    // 7919 is prime, so (i * 7919) % count differs for every i unless count is a multiple of it.
    // With 300 items, i = 1 gives 119 and so stable id 1119.
    for (int i = 0; i < count; ++i) {
      char id[16];
      // Zero padding makes text order equal to number order: "i0002" sorts before "i0010", which
      // "i2" and "i10" would not.
      std::snprintf(id, sizeof(id), "i%04d", i);
      // Stable ids (the rowid order) unlike the id order, so only an explicit order by id
      // gives ties the order the continuation resumes from.
      fenwel::ds::Item item =
          MakeItem(id, 1000 + (i * 7919) % count, words[random() % words.size()]);
      int parent = random() % 3;
      item.add_parent("F" + std::to_string(parent));
      // Must name the same folder as the id above: F1 was seeded with stable id 11.
      item.add_parent_stable_id(10 + parent);
      // About a quarter of the items get a second parent. Stepping by one modulo 3 ensures it
      // differs from the first; for example, F2 is joined by F0.
      if (random() % 4 == 0) {
        item.add_parent("F" + std::to_string((parent + 1) % 3));
        item.add_parent_stable_id(10 + (parent + 1) % 3);
      }
      item.set_mime_type(random() % 5 == 0 ? kFolderMimeType
                                           : (random() % 2 ? "text/plain" : "image/png"));
      Fill(&item, &random);
      ASSERT_EQ(Persist(item), SUCCESS);
      items_.push_back(item);
    }
  }
  void Fill(fenwel::ds::Item* item, std::mt19937* random) {
    item->set_trashed((*random)() % 6 == 0);
    item->set_starred((*random)() % 3 == 0);
    // A query for trashed items also demands ownership, so items of other owners would drop out of
    // those results.
    item->set_owned_by_me(true);
    item->set_modified_date_millis(1000 * ((*random)() % 20));  // many ties
    item->set_quota_bytes_used((*random)() % 5);
  }
  int64_t root_stable_id() {
    int64_t id = 0;
    store_->GetStableId(root_id_, &id);
    return id;
  }

  // Every page of `request` at `page_size`, concatenated; `pages` gets their sizes.
  std::vector<std::string> AllPages(
      const ItemQueryRequest& request, int page_size, std::vector<int>* pages = nullptr,
      std::vector<fenwel::ds::ItemQueryResponse>* responses = nullptr) {
    std::vector<std::string> ids;
    std::shared_ptr<LocalQueryPage> page;
    // The page arrives through the callback before Query returns. If none arrives, page stays
    // null, the loop is skipped and the result is empty.
    store_->Query(page_size, request, [&](std::shared_ptr<LocalQueryPage> p) { page = p; });
    // The guard turns a listing that does not end into a failed comparison instead of a hang. 303
    // items at page size 1 stay well below 1000.
    for (int guard = 0; page && guard < 1000; ++guard) {
      const fenwel::ds::ItemQueryResponse* response = page->QueryResponse();
      if (responses) responses->push_back(*response);
      if (pages) pages->push_back(response->item_size());
      for (const auto& item : response->item()) ids.push_back(item.id());
      if (!response->has_more()) break;
      // The argument of the callback is ignored because the same page object moves on in place;
      // the next round reads the new response from it.
      page->GetNextQueryPage([](std::shared_ptr<LocalQueryPage>) {});
    }
    return ids;
  }

  // Works out the answer without SQL, by filtering and sorting items_. The paging tests are thus
  // checked against a second implementation and not against the store itself.
  std::vector<std::string> Expected(const ItemQueryRequest& request) {
    auto matcher = CreateItemQueryMatcher(request, &root_id_);
    // A null matcher is recorded as a failure, and the check inside the loop keeps it from being
    // dereferenced.
    EXPECT_NE(matcher, nullptr);
    std::vector<fenwel::ds::Item> matching;
    for (const auto& item : items_) {
      if (matcher && matcher->Matches(item)) matching.push_back(item);
    }
    SortSpec by_id;  // without a sort the store orders by id
    ItemComparator comparator(request.has_sort_spec() ? &request.sort_spec() : nullptr, true);
    std::stable_sort(matching.begin(), matching.end(),
                     [&](const fenwel::ds::Item& a, const fenwel::ds::Item& b) {
                       return request.has_sort_spec() ? comparator(a, b) : a.id() < b.id();
                     });
    std::vector<std::string> ids;
    for (const auto& item : matching) ids.push_back(item.id());
    return ids;
  }

  std::string root_id_;
  // Mirrors what the store should list. A test that changes stored rows has to update this too, or
  // Expected describes the wrong data.
  std::vector<fenwel::ds::Item> items_;
};

TEST_F(QueryPageTest, PagesConcatenateToTheInMemoryFilterAndSort) {
  Seed(300, 7);
  Status status = UNKNOWN_STATUS;
  // With FENCE_ONLY a listing ends early as partial results, so comparing complete lists needs
  // FULL.
  store_->SetCacheType(FULL, [&](Status s) { status = s; });
  ASSERT_EQ(status, SUCCESS);
  std::mt19937 random(11);
  int large_results = 0;
  const SortSpec::SortType kSorts[] = {SortSpec::TITLE, SortSpec::MODIFIED_DATE, SortSpec::STARRED,
                                       SortSpec::QUOTA_BYTES_USED};
  for (int round = 0; round < 40; ++round) {
    ItemQueryRequest request;
    // Draws zero to two parents independently, so a request may name the same folder twice.
    int parents = random() % 3;
    for (int p = 0; p < parents; ++p)
      request.add_parent()->set_id("F" + std::to_string(random() % 3));
    if (random() % 2) request.set_trashed(random() % 2);
    if (random() % 3 == 0) request.set_starred(random() % 2);
    if (random() % 3 == 0) {
      request.add_mime_type()->set_mime_type(random() % 2 ? kFolderMimeType : "text/plain");
    }
    if (random() % 4 != 0) {
      SortSpec* sort = request.mutable_sort_spec();
      sort->set_sort_type(kSorts[random() % 4]);
      sort->set_direction(random() % 2 ? SortSpec::ASCENDING : SortSpec::DESCENDING);
      sort->set_folders_first(random() % 2);
    }
    const std::vector<std::string> expected = Expected(request);
    if (expected.size() > 10) ++large_results;
    // Size 1 has to resume after every single item, 7 often cuts through a group of equal sort
    // values, and 50 fits many results on one page. The concatenated list must be the same for all
    // three.
    for (int page_size : {1, 7, 50}) {
      std::vector<fenwel::ds::ItemQueryResponse> responses;
      EXPECT_EQ(AllPages(request, page_size, nullptr, &responses), expected)
          << "round " << round << " page size " << page_size;
      for (const auto& response : responses) {
        EXPECT_EQ(response.status(), fenwel::ds::SUCCESS) << "round " << round;
      }
    }
  }
  EXPECT_GT(large_results, 10);  // the rounds compare real result lists, not empty ones
}

TEST_F(QueryPageTest, PagesOverTombstonesAndUnreadableRowsListEveryLiveItem) {
  ScopedLogCapture log;
  Seed(300, 5);
  store_->SetCacheType(FULL, [](Status) {});
  std::mt19937 random(23);
  // Seed adds the three folders first, so they are the first three entries. They stay live because
  // the queries name them as parents.
  std::vector<fenwel::ds::Item> live(items_.begin(), items_.begin() + 3);  // the folders
  for (size_t i = 3; i < items_.size(); ++i) {
    fenwel::ds::Item item = items_[i];
    const bool in_run = item.id() >= "i0100" && item.id() <= "i0111";  // longer than a page
    // Drawn for items inside the run too, so the run does not shift the draws for later items.
    const int pick = random() % 6;
    if (in_run || pick == 0) {
      // Replaces just the serialized item. The columns used for filtering and sorting keep their
      // values, so the row is still selected and fails only when it is parsed.
      ASSERT_EQ(Exec("UPDATE items SET proto = x'ff01' WHERE id = '" + item.id() + "'"), SUCCESS);
    } else if (pick == 1) {
      item.set_is_tombstone(true);
      ASSERT_EQ(Persist(item), SUCCESS);
    } else {
      live.push_back(item);
    }
  }
  // Expected reads items_, which must now leave out the tombstones and the unreadable rows.
  items_ = live;
  const SortSpec::SortType kSorts[] = {SortSpec::TITLE, SortSpec::MODIFIED_DATE, SortSpec::STARRED};
  int large_results = 0;
  for (int round = 0; round < 30; ++round) {
    ItemQueryRequest request;
    if (random() % 2) request.add_parent()->set_id("F" + std::to_string(random() % 3));
    if (random() % 2) request.set_trashed(random() % 2);
    if (random() % 3 != 0) {
      SortSpec* sort = request.mutable_sort_spec();
      sort->set_sort_type(kSorts[random() % 3]);
      sort->set_direction(random() % 2 ? SortSpec::ASCENDING : SortSpec::DESCENDING);
      sort->set_folders_first(random() % 2);
    }
    const std::vector<std::string> expected = Expected(request);
    if (expected.size() > 10) ++large_results;
    // At sizes 1, 5 and 7 the run of twelve dead rows in id order can cover a whole page. Paging
    // has to go on past it instead of taking an empty page for the end.
    for (int page_size : {1, 5, 7, 50}) {
      EXPECT_EQ(AllPages(request, page_size), expected)
          << "round " << round << " page size " << page_size;
    }
  }
  EXPECT_GT(large_results, 10);
}

TEST_F(QueryPageTest, OneSoftDeletedItemDoesNotEndTheFirstPage) {
  fenwel::ds::Item folder = MakeItem("P", 50);
  folder.set_mime_type(kFolderMimeType);
  folder.set_subscribed(true);
  ASSERT_EQ(Persist(folder), SUCCESS);
  for (int i = 0; i < 12; ++i) {
    fenwel::ds::Item item = MakeItem("t" + std::to_string(10 + i), 200 + i);
    item.add_parent("P");
    item.add_parent_stable_id(50);
    item.set_is_tombstone(i == 2);
    ASSERT_EQ(Persist(item), SUCCESS);
  }
  store_->SetCacheType(FULL, [](Status) {});
  ItemQueryRequest children;
  children.add_parent()->set_id("P");
  std::vector<int> pages;
  std::vector<std::string> ids = AllPages(children, 5, &pages);
  EXPECT_EQ(ids.size(), 11u) << ::testing::PrintToString(ids) << ::testing::PrintToString(pages);
  // The first page reads t10 to t14 and drops the tombstone t12, leaving 4. Then come the five
  // from t15 to t19 and the last two. A short page therefore does not mean the listing is over.
  EXPECT_EQ(pages, (std::vector<int>{4, 5, 2}));
}

TEST_F(QueryPageTest, PageSizesAndTheFenceLimit) {
  Seed(117, 3);  // 120 items with the folders
  ItemQueryRequest everything;
  std::vector<int> pages;
  std::vector<fenwel::ds::ItemQueryResponse> responses;
  store_->SetCacheType(FULL, [](Status) {});
  AllPages(everything, 50, &pages, &responses);
  EXPECT_EQ(pages, (std::vector<int>{50, 50, 20}));
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_TRUE(responses[0].has_more() && responses[1].has_more());
  EXPECT_FALSE(responses[2].has_more());

  // With only the stored fence: 30 of them are known complete.
  store_->SetCacheType(FENCE_ONLY, [](Status) {});
  // Records that 30 items of this query are known, without calling it complete.
  store_->StoreQuery(everything, false, 30, [](Status s) { EXPECT_EQ(s, SUCCESS); });
  pages.clear();
  responses.clear();
  AllPages(everything, 50, &pages, &responses);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].item_size(), 50);
  EXPECT_EQ(responses[0].status(), fenwel::ds::PARTIAL_RESULTS);
  // The page still returns 50 items, but 50 - 30 = 20 lie beyond the stored size. Paging stops
  // there although 120 items exist.
  EXPECT_EQ(responses[0].unfenced_count(), 20);
  EXPECT_FALSE(responses[0].has_more());

  // Without any stored query nothing is complete.
  ItemQueryRequest starred = everything;
  starred.set_starred(true);
  // Starts as true so that a callback that did not run would fail the check below.
  bool in_fence = true;
  store_->QueryInFence(starred, [&](bool value) { in_fence = value; });
  EXPECT_FALSE(in_fence);
  struct FenceCase {
    bool complete;
    int size;
    std::optional<int> max_results;
    bool in_fence;
  } fence_cases[] = {
      {false, 30, 30, true}, {false, 30, 31, false},        {false, 30, std::nullopt, false},
      {true, 0, 1000, true}, {true, 0, std::nullopt, true},
  };
  for (const FenceCase& c : fence_cases) {
    // Clears the query stored by the previous case, so that each case is judged on its own row
    // alone.
    store_->ResetFence([](Status s) { EXPECT_EQ(s, SUCCESS); });
    store_->StoreQuery(starred, c.complete, c.size, [](Status) {});
    ItemQueryRequest asked = starred;
    // The maximum is set only on the query being asked, not on the stored one, and the lookup
    // still has to find the stored row.
    if (c.max_results) asked.set_max_results(*c.max_results);
    store_->QueryInFence(asked, [&](bool value) { in_fence = value; });
    EXPECT_EQ(in_fence, c.in_fence) << c.complete << " " << c.size;
  }
}

TEST_F(QueryPageTest, UnsupportedQueriesGetAFixedPage) {
  // The fields are set before opening again so that the new store starts with them.
  // QUOTA_BYTES_USED is not among them.
  default_fields_ = {fenwel::ds::TITLE, fenwel::ds::ID};
  Open();
  ItemQueryRequest request;
  request.add_fields(fenwel::ds::QUOTA_BYTES_USED);
  std::vector<fenwel::ds::ItemQueryResponse> responses;
  ScopedLogCapture log;
  AllPages(request, 10, nullptr, &responses);
  // A refused query still delivers a page, which carries the error and ends the listing, so
  // callers need no separate failure path.
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status(), fenwel::ds::UNSUPPORTED);
  EXPECT_EQ(responses[0].error_message(), "fields not in default fields");
  EXPECT_FALSE(responses[0].has_more());
}

TEST_F(QueryPageTest, CompleteQueriesAreStoredOnceForEverySortOrder) {
  ItemQueryRequest request;
  request.add_parent()->set_id("F1");
  for (auto direction : {SortSpec::ASCENDING, SortSpec::DESCENDING}) {
    ItemQueryRequest sorted = request;
    sorted.mutable_sort_spec()->set_direction(direction);
    store_->StoreQuery(sorted, false, 5, [](Status) {});
    // Completes the query stored one line earlier. Two calls in each of two directions still leave
    // a single row, because the sort order is not part of the query's identity.
    store_->StoreQuery(sorted, true, 9, [](Status s) { EXPECT_EQ(s, SUCCESS); });
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM queries"), 1);
  EXPECT_EQ(Count("SELECT complete FROM queries"), 1);
  ItemQueryRequest unsorted = request;
  // The stored hash equals that of the request without any sort.
  EXPECT_EQ(Count("SELECT hash FROM queries"), static_cast<int64_t>(QueryHash(&unsorted)));

  // A local item that got its cloud id moves inside the stored query.
  store_->UpdateIdsInQueries("F1", "F1-cloud", [](Status s) { EXPECT_EQ(s, SUCCESS); });
  ItemQueryRequest renamed;
  renamed.add_parent()->set_id("F1-cloud");
  // Renaming the parent changes the query, so the row must move to the new hash, or a lookup by
  // the new id would miss it. Its size is carried over.
  EXPECT_EQ(Count("SELECT hash FROM queries"), static_cast<int64_t>(QueryHash(&renamed)));
  EXPECT_EQ(Count("SELECT size FROM queries"), 9);
}

TEST_F(QueryPageTest, UpdateIdsInQueriesRewritesOnlyQueriesNamingTheOldIdUpToAnUnreadableOne) {
  // Stored rows in their stored (hash) order; an empty parent list stands for bytes that do not
  // parse.
  struct Row {
    int64_t hash;
    std::vector<std::string> parents;
    std::vector<std::string> after;  // the parents once the rewrite ran
  };
  // Row 4 guards against matching by prefix: "OLDER" contains "OLD" but is another id. Row 3
  // checks that a parent in second place is replaced and the order kept.
  const Row rows[] = {
      {1, {"OLD"}, {"NEW"}},
      {2, {"OTHER"}, {"OTHER"}},
      {3, {"OTHER", "OLD"}, {"OTHER", "NEW"}},
      {4, {"OLDER"}, {"OLDER"}},
      {5, {}, {}},
      {6, {"OLD"}, {"OLD"}},  // after the unreadable row: not reached
  };
  for (const Row& row : rows) {
    ItemQueryRequest request;
    for (const std::string& parent : row.parents) request.add_parent()->set_id(parent);
    // Writes the rows with plain SQL to control the hashes, which fix the reading order, and to be
    // able to store bytes that are no request.
    Statement insert = CreateUpdateStatement(
        sql_.get(), "INSERT INTO queries (hash, proto, complete, size) VALUES (?, ?, 0, 3)", "");
    ASSERT_TRUE(insert.BindInt64Param(row.hash, 1, ""));
    ASSERT_TRUE(insert.BindBlobParam(
        row.parents.empty() ? std::string("\xff\x01") : request.SerializeAsString(), 2, ""));
    ASSERT_TRUE(insert.Execute(""));
  }
  ScopedLogCapture log;
  Status status = UNKNOWN_STATUS;
  store_->UpdateIdsInQueries("OLD", "NEW", [&](Status s) { status = s; });
  // The unreadable row ends the rewrite with an error, yet the rows already rewritten before it
  // keep their new ids.
  EXPECT_EQ(status, kStoreStateError);

  // A rewritten query may get a new hash and so a new place in the table. A multiset compares the
  // contents without depending on row order.
  std::multiset<std::vector<std::string>> expected;
  for (const Row& row : rows) {
    if (!row.after.empty()) expected.insert(row.after);
  }
  std::multiset<std::vector<std::string>> stored;
  int unreadable = 0;
  Statement select = CreateSelectStatement(sql_.get(), "SELECT proto, size FROM queries", "");
  StatusOr<RowIterator> result = select.ExecuteSelect("");
  ASSERT_FALSE(result.HasError());
  for (RowIterator row = result.value; row != RowIterator(); ++row) {
    // The size stored with each query must survive the rewrite.
    EXPECT_EQ((*row).ColumnInt(1), 3);
    auto request = ParseProtoStringFromColumn<ItemQueryRequest>(*row, 0);
    if (!request) {
      ++unreadable;
      continue;
    }
    std::vector<std::string> parents;
    for (const auto& parent : request->parent()) parents.push_back(parent.id());
    stored.insert(parents);
  }
  EXPECT_EQ(unreadable, 1);
  EXPECT_EQ(stored, expected);
}

TEST_F(QueryPageTest, ResetEmptiesItemsAndQueriesAndKeepsWhatItIsAskedTo) {
  Seed(5, 1);
  ItemQueryRequest request;
  store_->StoreQuery(request, true, 5, [](Status) {});
  store_->SetLargestChangeId(77, [](Status) {});
  ASSERT_EQ(Exec("INSERT INTO item_properties VALUES ('i0000', 'k', 'v', 3)"), SUCCESS);
  // Counted before the reset because the number depends on how many items drew a second parent.
  int64_t links = Count("SELECT COUNT(*) FROM stable_parents");
  Status status = UNKNOWN_STATUS;
  store_->Reset({}, [&](Status s) { status = s; });
  ASSERT_EQ(status, SUCCESS);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM queries"), 0);
  EXPECT_EQ(Count("SELECT value FROM properties WHERE property = 'cache_type'"), FENCE_ONLY);
  EXPECT_EQ(Count("SELECT value FROM properties WHERE property = 'largest_change_id'"), 0);
  // Parent links and item properties outlive the items they belong to; the reset clears items and
  // queries, not these tables.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM stable_parents"), links);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM item_properties"), 1);

  // Five items take the stable ids 1000 to 1004 in mixed order.
  Seed(5, 2);
  store_->Reset({1000, 1003}, [&](Status s) { status = s; });
  ASSERT_EQ(status, SUCCESS);
  // Only the two listed stable ids remain; the folders go as well, since they were not listed.
  EXPECT_EQ(Texts(sql_.get(), "SELECT stable_id FROM items ORDER BY 1"),
            (std::vector<std::string>{"1000", "1003"}));
}

TEST_F(QueryPageTest, ResetThatFailsMidwayKeepsTheKeptItems) {
  Seed(3, 4);
  // A trigger that refuses the kept item's write back makes the reset fail after the drops.
  ASSERT_EQ(Exec("CREATE TABLE guard (v INTEGER)"), SUCCESS);
  // RAISE(ABORT) fails the insert of the parent link for stable id 1001, which is the kept item
  // with id i0002.
  ASSERT_EQ(Exec("CREATE TRIGGER refuse AFTER INSERT ON stable_parents WHEN "
                 "NEW.item_stable_id = 1001 BEGIN SELECT RAISE(ABORT, 'refused'); END"),
            SUCCESS);
  Status status = UNKNOWN_STATUS;
  ScopedLogCapture log;
  store_->Reset({1001}, [&](Status s) { status = s; });
  EXPECT_NE(status, SUCCESS);
  // Three folders and three items were seeded. All six being there shows that the failed reset was
  // undone as a whole, including the items it was meant to drop.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM items"), 6);  // nothing lost
}

TEST_F(QueryPageTest, QuotedAndPatternCharactersAreBoundAndMatchExactly) {
  const std::vector<std::string> titles = {"it's", "100%", "a_b", "back\\slash", "(a|b)*", "[x]",
                                           "a\"b", "%",    "_",   "abc",         "ab",     "a%b"};
  for (size_t i = 0; i < titles.size(); ++i) {
    fenwel::ds::Item item = MakeItem("q" + std::to_string(i), 500 + i, titles[i]);
    item.add_parent(root_id_);
    item.add_parent_stable_id(root_stable_id());
    // Alternates two types that differ only where the underscore stands, giving six items of each.
    item.set_mime_type(i % 2 ? "type/a_b" : "type/axb");
    ASSERT_EQ(Persist(item), SUCCESS);
  }
  store_->SetCacheType(FULL, [](Status) {});
  for (const std::string& title : titles) {
    ItemQueryRequest request;
    auto* spec = request.add_title();
    spec->set_match_type(fenwel::ds::TitleSpec::EQUALS);
    spec->set_title(title);
    std::vector<fenwel::ds::ItemQueryResponse> responses;
    AllPages(request, 50, nullptr, &responses);
    ASSERT_EQ(responses.size(), 1u);
    // Exactly one hit proves that the title is compared literally. Taken as a wildcard, "a_b"
    // would also match "a%b" and a title of "%" would match all twelve.
    ASSERT_EQ(responses[0].item_size(), 1) << title;
    EXPECT_EQ(responses[0].item(0).title(), title);
  }
  ItemQueryRequest prefix;
  auto* mime = prefix.add_mime_type();
  mime->set_mime_type("type/a_");
  mime->set_match_type(fenwel::ds::MimeTypeSpec::PREFIX);
  std::vector<fenwel::ds::ItemQueryResponse> responses;
  AllPages(prefix, 50, nullptr, &responses);
  ASSERT_EQ(responses.size(), 1u);
  // An underscore read as a wildcard would let in "type/axb" too and give 12 items.
  EXPECT_EQ(responses[0].item_size(), 6);
  for (const auto& item : responses[0].item()) EXPECT_EQ(item.mime_type(), "type/a_b");
}

TEST_F(QueryPageTest, QueryByIdsSkipsMissingIdsAndFindsTheRoot) {
  Seed(2, 5);
  // Gives the root an item row of its own; SetUp only recorded its id.
  fenwel::ds::Item root = MakeItem(root_id_, root_stable_id(), "My files");
  ASSERT_EQ(Persist(root), SUCCESS);
  fenwel::ds::FindByIdsRequest request;
  request.add_id("i0000");
  request.add_id("missing");
  // The word "root" stands for the real root id, as the last check shows.
  request.add_id("root");
  std::unique_ptr<fenwel::ds::ItemQueryResponse> response;
  store_->QueryByIds(request, [&](auto r) { response = std::move(r); });
  ASSERT_NE(response, nullptr);
  // One id was not found, so the response is marked partial but still carries the two that were,
  // in the order asked.
  EXPECT_EQ(response->status(), fenwel::ds::PARTIAL_RESULTS);
  ASSERT_EQ(response->item_size(), 2);
  EXPECT_EQ(response->item(1).id(), root_id_);
}

}  // namespace
}  // namespace brannic
