// The parse-and-dispatch step of the bridge natives without a JVM: every cut, random and mutated
// request either parses and runs with exactly the parsed message, or runs nothing and answers
// INVALID_ARGUMENT.
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/android/brannic_dispatch.h"
#include "client/android/brannic_peer.h"
#include "client/android/cloud_store_peer.h"
#include "client/android/http_transport_jni.h"
#include "client/android/live_item_peer.h"
#include "client/android/message_parsing.h"
#include "client/android/query_page_peer.h"
#include "client/android/scroll_list_peer.h"
#include "client/proto/http_scroll.pb.h"
#include "client/sync/sync_engine.h"
#include "sparrin/clients/cpp/data/data_reader.h"

namespace brannic::jni {
namespace {

// Records what reaches it; answers nothing.
class RecordingPeer : public BrannicPeer {
 public:
  // The base gets a default GlobalRef, so no Java object stands behind the peer. The overrides
  // below drop their callbacks, which means any answer a test counts came from the dispatch
  // function itself.
  RecordingPeer() : BrannicPeer(GlobalRef()) {}

  // The request and the options are joined with "|", the same form Two() builds, so a test can
  // compare the two strings directly.
  void QueryAll(const fenwel::ds::ItemQueryRequest& request,
                const fenwel::ds::QueryOptions& options, QueryAllCallback) override {
    Ran(request.SerializePartialAsString() + "|" + options.SerializePartialAsString());
  }
  void QueryByIds(const fenwel::ds::FindByIdsRequest& request, OwnedResponseCallback) override {
    Ran(request.SerializePartialAsString());
  }
  void QueryPaged(const fenwel::ds::ItemQueryRequest& request,
                  const fenwel::ds::QueryOptions& options, PageCallback) override {
    Ran(request.SerializePartialAsString() + "|" + options.SerializePartialAsString());
  }
  void QueryTeamFenwels(const fenwel::ds::TeamFenwelQueryRequest& request,
                        const fenwel::ds::QueryOptions& options, OwnedResponseCallback) override {
    Ran(request.SerializePartialAsString() + "|" + options.SerializePartialAsString());
  }
  void Update(const fenwel::ds::UpdateItemRequest& r, MutateCallback) override { Ran(r); }
  void Remove(const fenwel::ds::RemoveItemRequest& r, MutateCallback) override { Ran(r); }
  void Delete(const fenwel::ds::DeleteItemRequest& r, MutateCallback) override { Ran(r); }
  void EmptyTrash(const fenwel::ds::EmptyTrashRequest& r, MutateCallback) override { Ran(r); }
  void Create(const fenwel::ds::CreateItemRequest& r, MutateCallback) override { Ran(r); }
  void UpdateTeamFenwel(const fenwel::ds::UpdateTeamFenwelRequest& r, MutateCallback) override {
    Ran(r);
  }
  void DeleteTeamFenwel(const fenwel::ds::DeleteTeamFenwelRequest& r, MutateCallback) override {
    Ran(r);
  }
  void CreateTeamFenwel(const fenwel::ds::CreateTeamFenwelRequest& r, MutateCallback) override {
    Ran(r);
  }
  void Copy(const fenwel::ds::CopyItemRequest& r, MutateCallback) override { Ran(r); }
  void Initialize(CloudStorePeer*, const options::InitializeOptions& options,
                  StatusCallback) override {
    Ran(options);
  }
  // The ids are joined with ";", so the order and the number of items show in the record. An empty
  // list still records a run, as the empty string.
  void MigrateItemsForTest(OwnedItemList items, StatusCallback) override {
    std::string seen;
    for (const auto& item : items) seen += item->id() + ";";
    Ran(seen);
  }

  std::vector<std::string> runs;

 private:
  // Partial serialization tolerates unset required fields. Reparsed() does the same, so both sides
  // of a comparison treat an incomplete message alike.
  void Ran(const ::morrin::protobuf::MessageLite& request) {
    runs.push_back(request.SerializePartialAsString());
  }
  void Ran(std::string seen) { runs.push_back(std::move(seen)); }
};

// What one dispatch did: the peer's record of the run, if any, and the INVALID_ARGUMENT answers.
struct Outcome {
  // Optional because an empty string is a real result: a message with no field set serializes to
  // "". Only nullopt means that the peer was not called.
  std::optional<std::string> ran;
  // Counters rather than flags, so that a callback run twice for one request shows up as 2.
  int invalid_answers = 0;
  int other_answers = 0;
};

using Dispatch = std::function<Outcome(std::string_view first, std::string_view second)>;

// Takes the outcome by value, so the answers must be counted before this call: a callback run
// later would not reach the returned copy. More than one run is reported as a failure here, and
// the last one is returned.
Outcome Finish(RecordingPeer& peer, Outcome outcome) {
  if (!peer.runs.empty()) outcome.ran = peer.runs.back();
  EXPECT_LE(peer.runs.size(), 1u);
  return outcome;
}

bool InvalidQuery(const fenwel::ds::ItemQueryResponse& r) {
  return r.status() == fenwel::ds::INVALID_ARGUMENT;
}

// The mutation is captured by value because the returned function outlives this call. Mutations
// take one argument, so the second is ignored. A new peer for each call keeps the runs of
// different variants apart.
Dispatch MutationDispatch(Mutation mutation) {
  return [mutation](std::string_view bytes, std::string_view) {
    RecordingPeer peer;
    Outcome outcome;
    DispatchMutation(&peer, mutation, bytes, [&outcome](const fenwel::ds::MutateItemResponse& r) {
      (r.status() == fenwel::ds::INVALID_ARGUMENT ? outcome.invalid_answers
                                                  : outcome.other_answers)++;
    });
    return Finish(peer, outcome);
  };
}

Outcome RunQueryAll(std::string_view request, std::string_view options) {
  RecordingPeer peer;
  Outcome outcome;
  DispatchQueryAll(&peer, request, options, [&](const fenwel::ds::ItemQueryResponse& r) {
    (InvalidQuery(r) ? outcome.invalid_answers : outcome.other_answers)++;
  });
  return Finish(peer, outcome);
}
Outcome RunQueryPaged(std::string_view request, std::string_view options) {
  RecordingPeer peer;
  Outcome outcome;
  // The page and its response are both checked before the status is read. A null page, or one
  // without a response, counts as another answer and so fails the main test.
  DispatchQueryPaged(&peer, request, options, [&](std::shared_ptr<QueryPage> page) {
    const bool invalid = page && page->GetResponse() && InvalidQuery(*page->GetResponse());
    (invalid ? outcome.invalid_answers : outcome.other_answers)++;
  });
  return Finish(peer, outcome);
}
Outcome RunQueryTeamFenwels(std::string_view request, std::string_view options) {
  RecordingPeer peer;
  Outcome outcome;
  DispatchQueryTeamFenwels(&peer, request, options,
                           [&](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
                             (InvalidQuery(*r) ? outcome.invalid_answers : outcome.other_answers)++;
                           });
  return Finish(peer, outcome);
}
Outcome RunQueryByIds(std::string_view request, std::string_view) {
  RecordingPeer peer;
  Outcome outcome;
  DispatchQueryByIds(&peer, request, [&](std::unique_ptr<fenwel::ds::ItemQueryResponse> r) {
    (InvalidQuery(*r) ? outcome.invalid_answers : outcome.other_answers)++;
  });
  return Finish(peer, outcome);
}
Outcome RunInitialize(std::string_view options, std::string_view) {
  RecordingPeer peer;
  Outcome outcome;
  // The cloud store is null, which does not matter here: RecordingPeer ignores that argument and
  // records the options alone.
  DispatchInitialize(&peer, nullptr, options, [&](Status status) {
    (status == INVALID_ARGUMENT ? outcome.invalid_answers : outcome.other_answers)++;
  });
  return Finish(peer, outcome);
}

// The id holds two characters of two UTF-8 bytes each, so cuts and replaced bytes also land in the
// middle of a character.
fenwel::ds::ItemQueryRequest SampleQuery() {
  fenwel::ds::ItemQueryRequest query;
  query.set_id("folder-\xc3\xa9t\xc3\xa9-0123456789");
  query.set_trashed(false);
  query.set_starred(true);
  query.add_fields(static_cast<fenwel::ds::ItemFieldSelector>(3));
  return query;
}
fenwel::ds::QueryOptions SampleOptions() {
  fenwel::ds::QueryOptions options;
  // 300 is encoded as 0xac 0x02. A cut between them leaves a byte whose top bit promises another
  // one, which is a parse failure.
  options.set_max_results(300);  // two bytes of varint
  options.set_opaque_flag_4(true);
  return options;
}

// What the peer must see for these arguments: the messages they parse to, or none when either
// does not parse.
using Expect = std::function<std::optional<std::string>(std::string_view, std::string_view)>;

// Computes the expected record by parsing the bytes and serializing the result again. Comparing
// with the raw bytes would not work: mutated input can hold an overlong varint or repeat a single
// field, and that comes out in a different form after parsing. The peer's record goes through the
// same round trip.
template <typename Message>
std::optional<std::string> Reparsed(std::string_view bytes) {
  Message message;
  if (!message.ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return std::nullopt;
  }
  return message.SerializePartialAsString();
}
// For dispatches with one argument; the second is ignored here just as the dispatch ignores it.
template <typename Message>
Expect One() {
  return [](std::string_view first, std::string_view) { return Reparsed<Message>(first); };
}
// The order is request, then options, whichever of the two is being mutated, because the test puts
// the arguments in place before calling this.
template <typename First, typename Second>
Expect Two() {
  return [](std::string_view first, std::string_view second) -> std::optional<std::string> {
    auto a = Reparsed<First>(first);
    auto b = Reparsed<Second>(second);
    // One argument that does not parse is enough to refuse the whole call, even when the other is
    // valid.
    if (!a || !b) return std::nullopt;
    return *a + "|" + *b;
  };
}

// One row of the main test. The dispatch and expect functions get the same two arguments in the
// same order, so expect serves as the reference for what dispatch should have done.
struct RequestCase {
  const char* name;
  std::string sample;     // the bytes that are cut and mutated
  std::string other;      // the second argument, kept valid
  bool sample_is_second;  // the mutated bytes go in as the second argument
  Dispatch dispatch;
  Expect expect;
};

// Builds one sample per request type with texts and numbers in it, so that the cuts and replaced
// bytes from Variants() have lengths and varints to damage.
std::vector<RequestCase> Cases() {
  fenwel::ds::UpdateItemRequest update;
  update.set_id("item-1234567890");
  update.set_title("A title long enough to cut");
  update.set_starred(true);
  // The value needs 41 bits, so it also checks a number that does not fit in 32.
  update.set_modified_date_millis(1'700'000'000'000);
  fenwel::ds::RemoveItemRequest remove;
  remove.set_id("item-remove");
  remove.set_parent_id("parent-folder");
  fenwel::ds::DeleteItemRequest remove_forever;
  remove_forever.set_id("item-delete-forever");
  remove_forever.set_is_tombstone(true);
  fenwel::ds::EmptyTrashRequest empty_trash;
  // Merely touching the submessage marks it as present, so the sample holds a tag and a zero
  // length. Without this the sample would be empty, and Variants() would yield nothing but random
  // bytes.
  empty_trash.mutable_request_descriptor();
  fenwel::ds::CreateItemRequest create;
  create.set_mime_type("application/vnd.folder");
  create.set_title("New folder");
  create.add_parent("root");
  fenwel::ds::UpdateTeamFenwelRequest update_team;
  update_team.set_id("team-space-1");
  fenwel::ds::DeleteTeamFenwelRequest delete_team;
  delete_team.set_id("team-space-2");
  fenwel::ds::CreateTeamFenwelRequest create_team;
  create_team.set_title("Team space");
  create_team.set_opaque_value_4(123456789);
  fenwel::ds::CopyItemRequest copy;
  copy.set_source_id("item-source");
  copy.set_title("Copy of it");
  fenwel::ds::FindByIdsRequest by_ids;
  by_ids.add_id("item-a");
  by_ids.add_stable_id(987654321);
  fenwel::ds::TeamFenwelQueryRequest team_query;
  team_query.set_title("team");
  options::InitializeOptions initialize;
  initialize.set_ca_certificates_path("/etc/ssl/certs/ca-certificates.crt");
  const std::string query = SampleQuery().SerializePartialAsString();
  const std::string query_options = SampleOptions().SerializePartialAsString();
  // Queries with two arguments appear twice: once with the request mutated and once with the
  // options mutated, the other argument staying valid. In the "options" rows the flag is true, but
  // the types given to Two() keep the order request, options.
  return {
      {"Update", update.SerializePartialAsString(), "", false, MutationDispatch(Mutation::kUpdate),
       One<fenwel::ds::UpdateItemRequest>()},
      {"Remove", remove.SerializePartialAsString(), "", false, MutationDispatch(Mutation::kRemove),
       One<fenwel::ds::RemoveItemRequest>()},
      {"Delete", remove_forever.SerializePartialAsString(), "", false,
       MutationDispatch(Mutation::kDelete), One<fenwel::ds::DeleteItemRequest>()},
      {"EmptyTrash", empty_trash.SerializePartialAsString(), "", false,
       MutationDispatch(Mutation::kEmptyTrash), One<fenwel::ds::EmptyTrashRequest>()},
      {"Create", create.SerializePartialAsString(), "", false, MutationDispatch(Mutation::kCreate),
       One<fenwel::ds::CreateItemRequest>()},
      {"UpdateTeamFenwel", update_team.SerializePartialAsString(), "", false,
       MutationDispatch(Mutation::kUpdateTeamFenwel), One<fenwel::ds::UpdateTeamFenwelRequest>()},
      {"DeleteTeamFenwel", delete_team.SerializePartialAsString(), "", false,
       MutationDispatch(Mutation::kDeleteTeamFenwel), One<fenwel::ds::DeleteTeamFenwelRequest>()},
      {"CreateTeamFenwel", create_team.SerializePartialAsString(), "", false,
       MutationDispatch(Mutation::kCreateTeamFenwel), One<fenwel::ds::CreateTeamFenwelRequest>()},
      {"Copy", copy.SerializePartialAsString(), "", false, MutationDispatch(Mutation::kCopy),
       One<fenwel::ds::CopyItemRequest>()},
      {"QueryAll request", query, query_options, false, RunQueryAll,
       Two<fenwel::ds::ItemQueryRequest, fenwel::ds::QueryOptions>()},
      {"QueryAll options", query_options, query, true, RunQueryAll,
       Two<fenwel::ds::ItemQueryRequest, fenwel::ds::QueryOptions>()},
      {"QueryPaged request", query, query_options, false, RunQueryPaged,
       Two<fenwel::ds::ItemQueryRequest, fenwel::ds::QueryOptions>()},
      {"QueryPaged options", query_options, query, true, RunQueryPaged,
       Two<fenwel::ds::ItemQueryRequest, fenwel::ds::QueryOptions>()},
      {"QueryTeamFenwels request", team_query.SerializePartialAsString(), query_options, false,
       RunQueryTeamFenwels, Two<fenwel::ds::TeamFenwelQueryRequest, fenwel::ds::QueryOptions>()},
      {"QueryTeamFenwels options", query_options, team_query.SerializePartialAsString(), true,
       RunQueryTeamFenwels, Two<fenwel::ds::TeamFenwelQueryRequest, fenwel::ds::QueryOptions>()},
      {"QueryByIds", by_ids.SerializePartialAsString(), "", false, RunQueryByIds,
       One<fenwel::ds::FindByIdsRequest>()},
      {"Initialize", initialize.SerializePartialAsString(), "", false, RunInitialize,
       One<options::InitializeOptions>()},
  };
}

// The bytes a case is tried with: every cut of the sample, random bytes, and the sample with one
// byte replaced at every position.
std::vector<std::string> Variants(const std::string& sample) {
  // For a sample of n bytes this gives n cuts, 200 random strings and 5n replacements. A sample of
  // 20 bytes therefore gives 20 + 200 + 100 = 320 variants.
  std::vector<std::string> variants;
  // Length 0 is included: empty input is valid protobuf and must run with a default message. The
  // full length is left out of the cuts.
  for (size_t length = 0; length < sample.size(); ++length)
    variants.push_back(sample.substr(0, length));
  // The seed is fixed and the standard defines the output of mt19937, so a failing variant comes
  // back on the next run. Adding or removing a draw changes the variants that follow it.
  std::mt19937 random(48);
  for (int i = 0; i < 200; ++i) {
    // Lengths run from 0 to 39, so some of these are empty as well.
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    variants.push_back(bytes);
  }
  for (size_t position = 0; position < sample.size(); ++position) {
    // 0x80 and 0xff have the top bit that makes a varint continue, while 0x00 and 0x7f end it. As
    // a tag, 0x00 names field 0, which is not allowed. As a length, 0x7f reaches beyond the end of
    // a short message. The fifth value is drawn anew at each position.
    for (int value : {0x00, 0x7f, 0x80, 0xff, static_cast<int>(random() & 0xff)}) {
      std::string bytes = sample;
      bytes[position] = static_cast<char>(value);
      variants.push_back(bytes);
    }
  }
  return variants;
}

// Does not hard-code which variants are bad. The protobuf parser decides through expect, and the
// dispatch must agree with it on every variant.
TEST(BridgeDispatchTest, RequestsThatDoNotParseRunNothingAndAnswerInvalidArgument) {
  for (const RequestCase& request : Cases()) {
    SCOPED_TRACE(request.name);
    int refused = 0;
    for (const std::string& bytes : Variants(request.sample)) {
      // Both branches are const std::string lvalues, so the views point into the case or the
      // variant itself and no temporary is left dangling.
      const std::string_view first = request.sample_is_second ? request.other : bytes;
      const std::string_view second = request.sample_is_second ? bytes : request.other;
      const std::optional<std::string> expected = request.expect(first, second);
      const Outcome outcome = request.dispatch(first, second);
      // Holds whether or not the bytes parse: the recording peer does not answer, and the only
      // answer a dispatch may give by itself is the refusal.
      EXPECT_EQ(outcome.other_answers, 0);
      if (expected) {
        // Compares the content as well as the fact of the run, so a dispatch that parsed only part
        // of the bytes or swapped its arguments would fail.
        EXPECT_EQ(outcome.ran, expected);
        EXPECT_EQ(outcome.invalid_answers, 0);
      } else {
        EXPECT_FALSE(outcome.ran.has_value()) << "ran with bytes that do not parse";
        EXPECT_EQ(outcome.invalid_answers, 1);
        ++refused;
      }
    }
    // Cuts inside a text or a varint cannot parse: the refusal path was taken.
    EXPECT_GT(refused, 0);
  }
}

// An empty id leaves the field unset, but the title is still written, so the bytes are not empty.
// This matters for the migration test, where an empty array means the end and an item without an
// id is a separate case.
std::string ItemBytes(const std::string& id) {
  fenwel::ds::Item item;
  if (!id.empty()) item.set_id(id);
  item.set_title("title of " + id);
  return item.SerializePartialAsString();
}

// Each entry of arrays is what the Java iterator hands over on one call: item bytes, an empty
// string for the end, or nullopt for a failure. Items are collected first and migrated in one run,
// so a failure midway leaves nothing migrated.
TEST(BridgeDispatchTest, MigrationReadsItemsUntilOneWithoutAnIdAndRefusesBadOnesWhole) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> arrays;  // none: Java failed
    std::optional<std::string> migrated;             // none: nothing ran
    Status answer;                                   // when nothing ran
  };
  // Both texts of the item are longer than five bytes, so the cut ends inside whichever is written
  // first, while its length still promises more.
  const std::string cut = ItemBytes("item-cut").substr(0, 5);
  // In the third row "c" comes after the item without an id and must not be migrated. In the
  // fourth, "a" is valid but is dropped together with the cut item that follows it.
  const Case cases[] = {
      {"first array empty", {std::string()}, "", SUCCESS},
      {"two then the end", {ItemBytes("a"), ItemBytes("b"), std::string()}, "a;b;", SUCCESS},
      {"an item without an id ends it",
       {ItemBytes("a"), ItemBytes(""), ItemBytes("c")},
       "a;",
       SUCCESS},
      {"bytes that do not parse",
       {ItemBytes("a"), cut, std::string()},
       std::nullopt,
       INVALID_ARGUMENT},
      {"the iterator failed", {ItemBytes("a"), std::nullopt}, std::nullopt, GENERIC_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPeer peer;
    size_t index = 0;
    std::vector<Status> answers;
    // at() throws when the dispatch asks for more arrays than the case has, so reading on past the
    // end marker or past a failure does not go unnoticed.
    DispatchMigrateItems(
        &peer, [&]() -> std::optional<std::string> { return c.arrays.at(index++); },
        [&](Status status) { answers.push_back(status); });
    if (c.migrated) {
      // An assertion that stops the test, because the next line reads the first run.
      ASSERT_EQ(peer.runs.size(), 1u);
      EXPECT_EQ(peer.runs[0], *c.migrated);
      // The peer drops its callback, so silence is right here: once the migration has been handed
      // over, the answer is the peer's to give and not the dispatch's.
      EXPECT_TRUE(answers.empty());
    } else {
      EXPECT_TRUE(peer.runs.empty());
      EXPECT_EQ(answers, std::vector<Status>{c.answer});
    }
  }
}

// Uses the real BrannicPeer without a client, and in two calls no peer at all. The callbacks must
// run before each call returns, since the list is compared straight afterwards.
TEST(BridgeDispatchTest, APeerWithoutAClientAnswersInvalidArgument) {
  BrannicPeer peer{GlobalRef()};
  // Held as ints so that statuses from responses and statuses passed directly to callbacks fit in
  // one list.
  std::vector<int> statuses;
  const std::string query = SampleQuery().SerializePartialAsString();
  // Empty options parse to their defaults, so this refusal comes from the absent client and not
  // from the bytes.
  DispatchQueryAll(&peer, query, "",
                   [&](const fenwel::ds::ItemQueryResponse& r) { statuses.push_back(r.status()); });
  DispatchQueryAll(nullptr, query, "",
                   [&](const fenwel::ds::ItemQueryResponse& r) { statuses.push_back(r.status()); });
  DispatchMutation(&peer, Mutation::kCopy, "", [&](const fenwel::ds::MutateItemResponse& r) {
    statuses.push_back(r.status());
  });
  DispatchPollForChanges(&peer,
                         [&](Status status, const PollResult&) { statuses.push_back(status); });
  DispatchGetAccount(
      nullptr, [&](Status status, const fenwel::ds::Account&) { statuses.push_back(status); });
  peer.SetFullCacheCorpusForTest([&](Status status) { statuses.push_back(status); });
  // Without a Java platform delegate or a cloud store there is nothing to initialize with.
  DispatchInitialize(&peer, nullptr, "", [&](Status status) { statuses.push_back(status); });
  // Seven answers: two queries, one mutation, the poll, the account, the corpus setting and the
  // initialization. A callback that was skipped or run twice changes the length and fails the
  // comparison.
  EXPECT_EQ(statuses, std::vector<int>(7, INVALID_ARGUMENT));
  // -1 stands for "not registered". The calls after it only have to return without crashing,
  // including the removal of an observer id that was not handed out here.
  EXPECT_EQ(peer.RegisterChangeNotifyObserver([](const fenwel::ds::ListChangesResponse&) {}), -1);
  EXPECT_FALSE(peer.HasShutdown());
  peer.Shutdown();
  peer.UnregisterChangeNotifyObserver(0);
}

// Items from bytes, as Java hands them over.
fenwel::ds::Item ItemFrom(const std::string& bytes) {
  fenwel::ds::Item item;
  EXPECT_TRUE(ParseRequest(bytes, &item));
  return item;
}

// Writes the field by hand. The tag is 60 * 8 + 2 = 482; its low seven bits, 0x62, with the
// continuation bit set give 0xe2, and 482 >> 7 gives 0x03. The result can be appended to a
// serialized item because protobuf reads concatenated encodings as one merged message.
std::string SpacesBytes(std::initializer_list<int> spaces) {
  std::string bytes;
  for (int space : spaces) {
    // Field 60, length-delimited: tag 482 as a varint, then {field 1: space}.
    bytes += "\xe2\x03";
    // The length of the nested message: the byte 0x08, which is the tag of field 1 as a varint,
    // and one byte for the value.
    bytes += static_cast<char>(2);
    bytes += static_cast<char>(0x08);
    // One byte is a complete varint only up to 127, so larger spaces would need a longer encoding
    // and a different length above.
    bytes += static_cast<char>(space);
  }
  return bytes;
}

// Checks the defaults for an item that has only an id first, then the same getters with the fields
// set.
TEST(BridgeDispatchTest, LiveItemFieldsReadAsJavaExpectsThem) {
  fenwel::ds::Item plain;
  plain.set_id("plain");
  LiveItemPeer empty(plain);
  EXPECT_EQ(empty.Owner(), "");
  EXPECT_EQ(empty.SharingUser(), "");
  // -1 means that no colour is set. Zero cannot serve for that, because it is a colour value in
  // its own right, as the second half of the test checks.
  EXPECT_EQ(empty.FolderColorRgb(), -1);
  EXPECT_EQ(empty.FolderFeatures(), "");
  EXPECT_FALSE(empty.Pinned());
  EXPECT_EQ(empty.SpacesBitset(), 0u);

  fenwel::ds::Item full = plain;
  full.add_owners()->set_name("first owner");
  full.add_owners()->set_name("second owner");
  full.mutable_sharing_user()->set_name("sharer");
  full.set_folder_color_rgb(0);
  // The features come back as one string joined with "|", in the order they were added.
  for (const char* feature : {"a", "b", "c"}) full.add_folder_features(feature);
  full.mutable_offline_data()->set_pinned(true);
  LiveItemPeer set(full);
  // With several owners, the first one is reported.
  EXPECT_EQ(set.Owner(), "first owner");
  EXPECT_EQ(set.SharingUser(), "sharer");
  EXPECT_EQ(set.FolderColorRgb(), 0);
  EXPECT_EQ(set.FolderFeatures(), "a|b|c");
  EXPECT_TRUE(set.Pinned());

  struct SpacesCase {
    std::initializer_list<int> spaces;
    uint32_t bits;
  };
  const std::string id = plain.SerializePartialAsString();
  // Space n sets bit n: {0, 3} gives 1 + 8 = 9. Space 40 does not fit in 32 bits and is left out.
  // A repeated space sets the same bit again, so {3, 3} gives 8 and not 16.
  for (const SpacesCase& c :
       {SpacesCase{{0, 3}, 9u}, SpacesCase{{0, 3, 40}, 9u}, SpacesCase{{3, 3}, 8u},
        SpacesCase{{0, 3, 0}, 9u}, SpacesCase{{}, 0u}}) {
    LiveItemPeer spaced(ItemFrom(id + SpacesBytes(c.spaces)));
    EXPECT_EQ(spaced.SpacesBitset(), c.bits);
  }
}

TEST(BridgeDispatchTest, PageAndListPeersWithoutTheirObjectAnswerEmpty) {
  QueryPagePeer page(nullptr);
  int pages = 0;
  // The callback must run even without a page, with null, or whoever waits for the next page would
  // wait forever.
  page.GetNextQueryPage([&](std::shared_ptr<QueryPage> next) {
    EXPECT_EQ(next, nullptr);
    ++pages;
  });
  page.SetPageSize(10);
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(page.QueryResponse(), "");
  // A refused paged query's page tells why.
  QueryPagePeer refused(InvalidQueryPage());
  fenwel::ds::ItemQueryResponse response;
  ASSERT_TRUE(ParseRequest(refused.QueryResponse(), &response));
  EXPECT_EQ(response.status(), fenwel::ds::INVALID_ARGUMENT);

  ScrollListPeer list(nullptr);
  EXPECT_EQ(list.Groups(), "");
  EXPECT_EQ(list.Suggestions(), "");
  EXPECT_FALSE(list.HasMore());
  // Starts as SUCCESS so that the check below proves the call wrote the status.
  Status status = SUCCESS;
  EXPECT_FALSE(list.TryGetItem(0, &status).has_id());
  EXPECT_EQ(status, INVALID_ARGUMENT);
  std::vector<Status> answers;
  list.GetItem(3, [&](const fenwel::ds::Item&, Status s) { answers.push_back(s); });
  list.LoadMore([&](Status s, const std::string&) { answers.push_back(s); });
  // Both callbacks have already run by now, once each and in the order of the calls.
  EXPECT_EQ(answers, (std::vector<Status>{INVALID_ARGUMENT, INVALID_ARGUMENT}));
}

// The last argument of the dispatch is the function that makes the list. The test passes its own,
// so it sees the parsed query and the settings without creating a list.
TEST(BridgeDispatchTest, ScrollListCreationRunsOnlyWithAQueryThatParses) {
  RecordingPeer client;
  const std::string query = SampleQuery().SerializePartialAsString();
  for (const std::string& bytes : Variants(query)) {
    std::optional<std::string> made;
    std::vector<Status> created;
    DispatchCreateScrollList(
        &client, bytes, 20, 50, true,
        [&](Status status, const std::string&, bool, std::shared_ptr<ScrollList> list) {
          // Runs on refusal only, since the maker below does not call its created callback.
          EXPECT_EQ(list, nullptr);
          created.push_back(status);
        },
        nullptr, nullptr,
        [&](std::weak_ptr<Brannic>, const fenwel::ds::ItemQueryRequest& parsed, int32_t batch,
            int32_t window, bool lax, ScrollList::CreatedCallback, ScrollList::ChangeCallback,
            ScrollList::ResetCallback) {
          // The batch size, the window and the flag must arrive unchanged and in this order; 20
          // and 50 differ so that swapping them would show.
          EXPECT_EQ(batch, 20);
          EXPECT_EQ(window, 50);
          EXPECT_TRUE(lax);
          made = parsed.SerializePartialAsString();
        });
    const std::optional<std::string> expected = Reparsed<fenwel::ds::ItemQueryRequest>(bytes);
    EXPECT_EQ(made, expected);
    // Either the maker ran and no status was reported, or it did not run and there was exactly one
    // refusal.
    EXPECT_EQ(created, expected ? std::vector<Status>{} : std::vector<Status>{INVALID_ARGUMENT});
  }
}

TEST(BridgeDispatchTest, CloudStoreNativesRefuseBytesThatDoNotParse) {
  // Adds field 1 with a length of 5 but only two bytes of text. "ab" is a literal of its own
  // because a and b are hex digits and would otherwise be read as part of the \x05 escape.
  const std::string cut = options::InitializeOptions().SerializePartialAsString() +
                          "\x0a\x05"
                          "ab";
  EXPECT_EQ(CreateRealCloudStore(cut, GlobalRef()), nullptr);
  EXPECT_FALSE(DispatchAddItem(nullptr, ItemBytes("a")));
  CloudStorePeer peer{GlobalRef()};
  EXPECT_FALSE(DispatchAddItem(&peer, ItemBytes("a").substr(0, 4)));
  // The peer that has just refused cut bytes accepts a whole item, even though it has no data
  // source, as the next check shows.
  EXPECT_TRUE(DispatchAddItem(&peer, ItemBytes("a")));
  EXPECT_EQ(peer.GetCloudDataSource(), nullptr);
}

TEST(BridgeDispatchTest, HandlesKeepEveryAddressIncludingTheTopBit) {
  // A low address, one with only the top bit set, and one 16 bytes below the end of the address
  // space. They are not real objects: the pointers are converted and compared but must not be
  // dereferenced.
  for (uintptr_t address :
       {uintptr_t{0x1000}, uintptr_t{1} << (sizeof(void*) * 8 - 1), ~uintptr_t{0} - 15}) {
    auto* peer = reinterpret_cast<LiveItemPeer*>(address);
    const jlong handle = ToHandle(peer);
    EXPECT_EQ(FromHandle<LiveItemPeer>(handle), peer);
    // A valid handle can be negative, so code that holds one must compare it with zero and not
    // test for a positive value.
    EXPECT_EQ(handle < 0, (address >> (sizeof(void*) * 8 - 1)) != 0);
  }
  EXPECT_EQ(FromHandle<LiveItemPeer>(0), nullptr);
}

class PlainTransport : public sparrin::client::HttpTransport {
 public:
  PlainTransport() : HttpTransport(sparrin::client::TransportOptions()) {}
  // Returns null because the fixture builds its request directly and does not ask the transport
  // for one.
  std::unique_ptr<sparrin::client::HttpRequest> NewHttpRequest(const std::string&) override {
    return nullptr;
  }
};
class PlainRequest : public sparrin::client::HttpRequest {
 public:
  explicit PlainRequest(sparrin::client::HttpTransport* transport)
      : HttpRequest("PUT", transport) {}
  // Does nothing: the tests play the part of the execution by calling the context themselves.
  void DoExecute(sparrin::client::HttpResponse*) override {}
};

// Wires a request to an exchange by raw pointers. The exchange is shared and can outlive the
// fixture, so whoever keeps it longer must clear those pointers first, as the test of the
// outliving context does.
struct ExchangeFixture {
  ExchangeFixture() : request(&transport) {
    request.set_url("https://127.0.0.1/fenwel/apiv2/files/a");
    request.AddHeader("X-Second", "2");
    request.AddHeader("Authorization", "Bearer t");
    request.set_content_reader(sparrin::client::NewInMemoryDataReaderOwningString("body!"));
    exchange->request = &request;
    exchange->response = request.response();
    exchange->async = true;
    // Captures this, so the fixture must stay at its address while the exchange can still
    // complete.
    exchange->completion = [this] { ++completions; };
  }
  // Declared before the request, which receives its address on construction and, as the later
  // member, is destroyed first.
  PlainTransport transport;
  PlainRequest request;
  std::shared_ptr<HttpExchange> exchange = std::make_shared<HttpExchange>();
  int completions = 0;
};

TEST(BridgeDispatchTest, RequestContextReadsTheRequestAndCompletesOnce) {
  ExchangeFixture f;
  HttpRequestContextPeer context(f.exchange);
  EXPECT_EQ(context.GetMethod(), "PUT");
  EXPECT_EQ(context.GetUrl(), "https://127.0.0.1/fenwel/apiv2/files/a");
  EXPECT_TRUE(context.IsAsync());
  HttpRequestHeaders headers;
  ASSERT_TRUE(ParseRequest(context.GetRequestHeaders(), &headers));
  ASSERT_EQ(headers.header_size(), 2);
  EXPECT_EQ(headers.header(0).name(), "Authorization");  // the request's header order
  EXPECT_EQ(headers.header(1).value(), "2");
  ASSERT_TRUE(context.HasRequestBody());
  // Smaller than the five-byte body, so reading takes three calls: 4 bytes, then 1, then -1 for
  // the end. The second read starts at the front of the buffer again, which puts "!" at index 0.
  char buffer[4];
  std::string failure;
  EXPECT_EQ(context.ReadRequestBody(buffer, 4, &failure), 4);
  EXPECT_EQ(context.ReadRequestBody(buffer, 4, &failure), 1);
  EXPECT_EQ(buffer[0], '!');
  EXPECT_EQ(context.ReadRequestBody(buffer, 4, &failure), -1);
  EXPECT_EQ(failure, "");  // the end of the body

  // The names differ only in case and must end up as two values of one header, in order, not as
  // one replacing the other.
  context.AddResponseHeader("Set-Cookie", "a");
  context.AddResponseHeader("set-cookie", "b");
  EXPECT_TRUE(context.WriteResponseBody("{}", 2));
  // The first outcome wins. The error and the second success after it must change neither the code
  // 201 nor the transport status, and must not run the completion again.
  context.OnSuccess(201);
  context.OnError(14, "late");
  context.OnSuccess(500);
  EXPECT_EQ(f.completions, 1);
  EXPECT_EQ(f.request.response()->http_code(), 201);
  EXPECT_TRUE(f.request.response()->state()->transport_status().ok());
  auto range = f.request.response()->headers().equal_range("SET-COOKIE");
  std::vector<std::string> values;
  for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
  std::string body;
  f.request.response()->body_writer()->NewDataReader()->ReadToString(100, &body);
  EXPECT_EQ(body, "{}");
  // The request is over: the context reads and writes nothing.
  EXPECT_EQ(context.GetUrl(), "");
  EXPECT_FALSE(context.WriteResponseBody("x", 1));
}

TEST(BridgeDispatchTest, AContextOutlivingItsRequestTouchesNothing) {
  // Declared outside the block so that the context lives on after the fixture, with its request
  // and transport, is destroyed.
  auto survivor = std::make_unique<HttpRequestContextPeer>(nullptr);
  {
    ExchangeFixture f;
    survivor = std::make_unique<HttpRequestContextPeer>(f.exchange);
    // What the request does when its execution ends or it goes away.
    std::lock_guard<std::mutex> lock(f.exchange->mutex);
    f.exchange->request = nullptr;
    f.exchange->response = nullptr;
    // The completion refers to the fixture's counter. If it stayed set, the late OnSuccess below
    // would write to a destroyed object.
    f.exchange->completion = nullptr;
  }
  char buffer[8];
  EXPECT_EQ(survivor->GetMethod(), "");
  EXPECT_EQ(survivor->GetRequestHeaders(), "");
  EXPECT_FALSE(survivor->HasRequestBody());
  std::string failure;
  EXPECT_EQ(survivor->ReadRequestBody(buffer, 8, &failure), -1);
  EXPECT_EQ(failure, "The HTTP request has ended");  // no end of a body: Java must abort
  EXPECT_FALSE(survivor->WriteResponseBody("x", 1));
  survivor->AddResponseHeader("A", "b");
  // Late outcomes from Java must be ignored quietly: there is no response left to fill in and no
  // completion to run.
  survivor->OnSuccess(200);
  survivor->OnError(14, "gone");
}

// FailExchange and the context's outcome calls share one exchange, so whichever comes first
// settles it for both.
TEST(BridgeDispatchTest, AFailedExchangeKeepsTheFirstOutcome) {
  ExchangeFixture f;
  FailExchange(f.exchange, 14, "Java exception in doHttpRequest");
  HttpRequestContextPeer(f.exchange).OnSuccess(200);
  FailExchange(f.exchange, 2, "again");
  EXPECT_EQ(f.completions, 1);
  EXPECT_EQ(f.request.response()->state()->transport_status().error_code(), 14);
  EXPECT_EQ(f.request.response()->state()->transport_status().error_message(),
            "Java exception in doHttpRequest");
  // Still 0, so the late OnSuccess(200) was dropped as a whole and did not leave its code next to
  // the error.
  EXPECT_EQ(f.request.response()->http_code(), 0);
}

}  // namespace
}  // namespace brannic::jni
