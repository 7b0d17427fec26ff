/*
 * Turns public requests into MutateItemRequest messages and applies those messages to items in
 * memory. Field presence carries the meaning: a title missing from an update stays missing after
 * conversion, and the merge then leaves the item's title alone. A create builds a fresh item,
 * while an update is merged into an existing one, parents first and local properties last. In the
 * other direction, a successful cloud answer becomes an item change. The functions keep no state
 * between calls; those that stamp dates take the clock as an argument.
 */
#include "client/sync/mutation_util.h"

#include <map>
#include <utility>

#include "client/base/logging.h"
#include "client/common/item_util.h"

namespace brannic {

namespace {

constexpr char kLogPath[] = "sync/mutation_util";
// How much newer a view may be than a modification and still give way to it in UpdateRecency.
constexpr int64_t kViewRecencyMs = 15000;

using fenwel::ds::Item;
using fenwel::ds::LocalOnlyProperty;

int64_t NowMs(Clock* clock) { return clock->WallMicros() / 1000; }

// An own change: the restrictions exist and none holds.
void ResetRestrictionsForOwnChange(Item* item) {
  // Setting each flag to false, instead of leaving it unset, records a known answer for all four
  // restrictions.
  fenwel::ds::Restrictions* restrictions = item->mutable_restrictions();
  restrictions->set_copy_requires_writer_permission(false);
  restrictions->set_disallow_fenwel_file_stream(false);
  restrictions->set_domain_users_only(false);
  restrictions->set_team_members_only(false);
}

// Reads the clock once, so all dates of a new item are equal. The space is appended, not replaced,
// so the item must come in without spaces or it ends up with an extra entry.
void StampNewItem(Item* item, Clock* clock) {
  const int64_t now = NowMs(clock);
  item->set_create_date_millis(now);
  item->set_modified_date_millis(now);
  item->set_modified_by_me_date_millis(now);
  item->set_last_viewed_by_me_date_millis(now);
  item->set_recency_date_millis(now);
  item->set_recency_date_reason(Item::CREATED_BY_ME);
  item->add_spaces()->set_space(fenwel::ds::SpaceSpec::FENWEL);
}

// Counts by presence, not by content: a bool value explicitly set to false counts as one.
// ValidateMutateItemRequest requires the sum to be exactly 1.
int ValueCount(const LocalOnlyProperty& property) {
  return property.has_bool_value() + property.has_int64_value() + property.has_string_value() +
         property.has_bytes_value();
}

// Decides whether a modification at `date` becomes the item's recency. The branches run from
// special to general, and each one that does not return ends by setting the reason to
// MODIFIED_BY_ME. An equal date changes just the reason, unless the item is CREATED_BY_ME, which
// keeps its reason until a later modification.
void UpdateRecency(int64_t date, Item* item) {
  if (!item->has_recency_date_millis() || !item->has_recency_date_reason()) {
    item->set_recency_date_millis(date);
  } else if (item->recency_date_reason() == Item::VIEWED_BY_ME &&
             date + kViewRecencyMs >= item->recency_date_millis()) {
    // This may move recency backwards. With a view at 100000, a modification at 85000 qualifies
    // (85000 + 15000 >= 100000) and recency becomes 85000; one at 84999 does not, and the view
    // stays.
    item->set_recency_date_millis(date);
  } else if (item->recency_date_reason() != Item::CREATED_BY_ME &&
             date == item->recency_date_millis()) {
  } else if (date > item->recency_date_millis()) {
    item->set_recency_date_millis(date);
  } else {
    // An older modification leaves both the date and the reason as they were.
    return;
  }
  item->set_recency_date_reason(Item::MODIFIED_BY_ME);
}

// Rebuilds the property list through a map keyed by name, so the result has one entry per name,
// sorted by name. The offline flags follow the pinned key and are changed in the same pass to keep
// the two in step.
void MergeLocalPropertyChanges(const MutateItemRequest& request, Item* item) {
  std::map<std::string, LocalOnlyProperty> by_key;
  for (const LocalOnlyProperty& property : item->property()) {
    by_key.emplace(property.name(), property);  // the first of one key wins
  }
  // A request's value replaces the item's, and the last of several values for one key wins.
  for (const LocalOnlyProperty& mutation : request.local_only_property()) {
    by_key[mutation.name()] = mutation;
  }
  // Deletions run after the mutations, so a key named in both would end up deleted;
  // ValidateMutateItemRequest refuses such a request.
  for (const std::string& key : request.delete_local_only_property_key()) {
    by_key.erase(key);
    if (key == kPinnedKey) {
      item->mutable_offline_data()->set_offline_flag(false);
      item->mutable_offline_data()->set_pinned(false);
    }
  }
  item->clear_property();
  for (auto& entry : by_key) *item->add_property() = std::move(entry.second);
  // Moving the values out above leaves the map's keys intact, so this lookup still works. Presence
  // of the key decides here, not its value.
  if (by_key.count(kPinnedKey) != 0) {
    item->mutable_offline_data()->set_offline_flag(true);
    item->mutable_offline_data()->set_pinned(true);
  }
}

// Shared by string ids and stable ids. An empty `parents` means an edit: {a, b} with c added and a
// removed gives {b, c}. A filled `parents` replaces the whole set. Giving both forms returns false
// with the set untouched. An empty full list therefore cannot say "no parents"; that takes
// removals.
template <typename Set, typename List>
bool ApplyParentChanges(const List& parents, const List& added, const List& removed, Set* set) {
  if (parents.size() == 0) {
    for (const auto& id : added) set->insert(id);
    // Removal comes second, so an id both added and removed ends up absent.
    for (const auto& id : removed) set->erase(id);
    return true;
  }
  if (added.size() != 0 || removed.size() != 0) return false;
  set->clear();
  set->insert(parents.begin(), parents.end());
  return true;
}

// A team space's root is the item whose own id equals its team space id. Stable ids decide when
// both are present; otherwise the string ids are compared.
bool IsTeamFenwelItem(const Item& item) {
  if (item.has_stable_id() && item.has_team_fenwel_stable_id()) {
    return item.stable_id() == item.team_fenwel_stable_id();
  }
  return item.has_team_fenwel_id() && item.team_fenwel_id() == item.id();
}

}  // namespace

// The mime type is copied without a presence check; an empty one is turned down later by
// ItemFromCreateRequest.
MutateItemRequest ConvertCreateToMutateRequest(const fenwel::ds::CreateItemRequest& request) {
  MutateItemRequest out;
  out.set_type(MutateItemRequest::CREATE);
  out.set_mime_type(request.mime_type());
  if (request.has_title()) out.set_title(request.title());
  for (const std::string& parent : request.parent()) out.add_parent(parent);
  if (request.has_existing_item_id()) out.set_existing_item_id(request.existing_item_id());
  if (request.has_request_descriptor()) {
    *out.mutable_request_descriptor() = request.request_descriptor();
  }
  out.set_subscribed(true);
  // The flag is logged but not carried into the result, and the conversion goes on.
  if (request.do_not_upload()) {
    BRANNIC_LOG(ERROR, "Unsupported field do_not_upload set on create request.");
  }
  return out;
}

// A copy may leave its title out: ValidateMutateItemRequest demands one for CREATE but not for
// COPY.
MutateItemRequest ConvertCopyToMutateRequest(const fenwel::ds::CopyItemRequest& request) {
  MutateItemRequest out;
  out.set_type(MutateItemRequest::COPY);
  out.set_source_id(request.source_id());
  if (request.has_title()) out.set_title(request.title());
  for (const std::string& parent : request.parent()) out.add_parent(parent);
  if (request.has_request_descriptor()) {
    *out.mutable_request_descriptor() = request.request_descriptor();
  }
  out.set_subscribed(true);
  return out;
}

MutateItemRequest ConvertDeleteToMutateRequest(const fenwel::ds::DeleteItemRequest& request) {
  MutateItemRequest out;
  out.set_type(MutateItemRequest::DELETE);
  out.set_id(request.id());
  if (request.has_is_tombstone()) out.set_is_tombstone(request.is_tombstone());
  if (request.has_request_descriptor()) {
    *out.mutable_request_descriptor() = request.request_descriptor();
  }
  return out;
}

// Shares the DELETE type with plain items; the is_team_fenwel flag is what tells the two apart.
MutateItemRequest ConvertDeleteTeamFenwelToMutateRequest(
    const fenwel::ds::DeleteTeamFenwelRequest& request) {
  MutateItemRequest out;
  out.set_type(MutateItemRequest::DELETE);
  out.set_id(request.id());
  out.set_is_team_fenwel(true);
  if (request.has_request_descriptor()) {
    *out.mutable_request_descriptor() = request.request_descriptor();
  }
  return out;
}

// The result has no parents, so its item has to come from ItemFromCreateTeamFenwelRequest;
// ItemFromCreateRequest refuses a request without parents. A missing title passes here but fails
// validation, which treats every CREATE alike.
MutateItemRequest ConvertCreateTeamFenwelToMutateRequest(
    const fenwel::ds::CreateTeamFenwelRequest& request) {
  MutateItemRequest out;
  out.set_type(MutateItemRequest::CREATE);
  out.set_is_team_fenwel(true);
  out.set_mime_type(kFolderMimeType);
  if (request.has_title()) out.set_title(request.title());
  if (request.has_request_descriptor()) {
    *out.mutable_request_descriptor() = request.request_descriptor();
  }
  return out;
}

MutateItemRequest ConvertUpdateTeamFenwelToMutateRequest(
    const fenwel::ds::UpdateTeamFenwelRequest& request) {
  MutateItemRequest out;
  out.set_type(MutateItemRequest::UPDATE);
  out.set_id(request.id());
  out.set_team_fenwel_text(request.background_image_id());
  out.set_is_team_fenwel(true);
  if (request.has_title()) out.set_title(request.title());
  // The four restrictions travel in numbered fields, and MergeMutateRequestIntoItem maps them back
  // in the same order. A restriction that is not set stays absent, so the item's current value
  // survives the merge.
  if (request.has_copy_requires_writer_permission()) {
    out.set_restriction_1(request.copy_requires_writer_permission());
  }
  if (request.has_disallow_fenwel_file_stream()) {
    out.set_restriction_2(request.disallow_fenwel_file_stream());
  }
  if (request.has_domain_users_only()) out.set_restriction_3(request.domain_users_only());
  if (request.has_team_members_only()) out.set_restriction_4(request.team_members_only());
  *out.mutable_local_only_property() = request.local_only_property();
  *out.mutable_delete_local_only_property_key() = request.delete_local_only_property_key();
  return out;
}

// Copies optional fields by presence, then derives two things the caller may leave implicit: the
// modification dates and the property form of `pinned`.
MutateItemRequest ConvertUpdateToMutateRequest(const fenwel::ds::UpdateItemRequest& request,
                                               Clock* clock) {
  MutateItemRequest out;
  out.set_id(request.id());
  out.set_type(MutateItemRequest::UPDATE);
  if (request.has_title()) out.set_title(request.title());
  if (request.has_description()) out.set_description(request.description());
  if (request.has_starred()) out.set_starred(request.starred());
  // A user's own trashing or restoring is explicit by definition, so both flags get the same
  // value.
  if (request.has_trashed()) {
    out.set_trashed(request.trashed());
    out.set_explicitly_trashed(request.trashed());
  }
  if (request.has_mime_type()) out.set_mime_type(request.mime_type());
  // A date from the caller wins and serves both fields. Without one, a change of title,
  // description or version is dated now, while starring alone stays undated and so does not move
  // the item's recency in the merge.
  if (request.has_modified_date_millis()) {
    out.set_modified_date_millis(request.modified_date_millis());
    out.set_modified_by_me_date_millis(request.modified_date_millis());
  } else if (request.has_title() || request.has_description() || request.has_version()) {
    const int64_t now = NowMs(clock);
    out.set_modified_date_millis(now);
    out.set_modified_by_me_date_millis(now);
  }
  *out.mutable_parent() = request.parent();
  *out.mutable_add_parent() = request.add_parent();
  *out.mutable_remove_parent() = request.remove_parent();
  if (request.has_restricted()) out.set_restricted(request.restricted());
  if (request.has_folder_color()) out.set_folder_color(request.folder_color());
  if (request.has_subscribed()) out.set_subscribed(request.subscribed());
  if (request.has_update_viewed_date()) out.set_update_viewed_date(request.update_viewed_date());
  if (request.has_etag()) out.set_etag(request.etag());
  if (request.has_request_descriptor()) {
    *out.mutable_request_descriptor() = request.request_descriptor();
  }
  if (request.has_version()) out.set_version(request.version());
  if (request.has_folder_color_rgb()) out.set_folder_color_rgb(request.folder_color_rgb());
  if (request.has_opaque_value_23()) out.set_opaque_value_48(request.opaque_value_23());
  if (request.has_confirmed()) out.set_confirmed(request.confirmed());
  *out.mutable_local_only_property() = request.local_only_property();
  *out.mutable_delete_local_only_property_key() = request.delete_local_only_property_key();
  // `pinned` overrides whatever the property lists say about the pinned key. Both lists are purged
  // of it first; otherwise a leftover deletion beside the new mutation would fail validation as a
  // same-key conflict.
  if (request.has_pinned()) {
    auto* mutations = out.mutable_local_only_property();
    // The index advances only when nothing was removed, because a removal shifts the next entry
    // into place. For [pinned, pinned, x], two removals happen at index 0 before it moves on.
    for (int i = 0; i < mutations->size();) {
      if (mutations->Get(i).name() == kPinnedKey) {
        mutations->DeleteSubrange(i, 1);
      } else {
        ++i;
      }
    }
    auto* deletions = out.mutable_delete_local_only_property_key();
    for (int i = 0; i < deletions->size();) {
      if (deletions->Get(i) == kPinnedKey) {
        deletions->DeleteSubrange(i, 1);
      } else {
        ++i;
      }
    }
    if (request.pinned()) {
      LocalOnlyProperty* pinned = out.add_local_only_property();
      pinned->set_name(kPinnedKey);
      pinned->set_bool_value(true);
    } else {
      // Unpinning is a deletion, not a false value: MergeLocalPropertyChanges clears the offline
      // flags on a deletion but sets them whenever the key is present.
      out.add_delete_local_only_property_key(kPinnedKey);
    }
  }
  return out;
}

// Starts from the failed status and switches to SUCCESS at the end, once no rule has set a
// message. The property checks run only if the parent and title checks passed.
fenwel::ds::MutateItemResponse ValidateMutateItemRequest(const MutateItemRequest& request) {
  fenwel::ds::MutateItemResponse response;
  response.set_status(fenwel::ds::VALIDATION_FAILED);
  const char* failure = nullptr;
  if (request.parent_size() > 0 &&
      (request.add_parent_size() > 0 || request.remove_parent_size() > 0)) {
    failure =
        "Parents specified multiple ways. Specify parents as a single list or as a list of "
        "parents to remove and/or a list of parents to add.";
  } else if (request.type() == MutateItemRequest::CREATE && request.title().empty()) {
    // An unset title reads as empty, so a create without one fails here too. An update fails only
    // if it sets an empty title; leaving it out means no change.
    failure = "Create requests must specify a non-empty item title.";
  } else if (request.type() == MutateItemRequest::UPDATE && request.has_title() &&
             request.title().empty()) {
    failure = "Update requests cannot modify item title to be empty.";
  }
  if (failure == nullptr) {
    for (const LocalOnlyProperty& property : request.local_only_property()) {
      // No value and two values both break the rule and give the same message.
      if (ValueCount(property) != 1) failure = "Properties must have a value.";
    }
  }
  if (failure == nullptr) {
    for (const std::string& key : request.delete_local_only_property_key()) {
      for (const LocalOnlyProperty& property : request.local_only_property()) {
        if (property.name() == key) {
          failure = "Mutations and deletions of properties can't happen on a same key.";
        }
      }
    }
  }
  if (failure != nullptr) {
    response.set_error_message(failure);
    return response;
  }
  response.set_status(fenwel::ds::SUCCESS);
  return response;
}

// Every check comes before the first write, so on false `item` keeps its old content. The new item
// gets no stable id here.
bool ItemFromCreateRequest(const MutateItemRequest& request, const std::string& item_id, Item* item,
                           Clock* clock) {
  const char* failure = nullptr;
  if (request.mime_type().empty()) {
    failure = "Create request has no mime type.";
  } else if (request.title().empty()) {
    failure = "Create request has no title.";
  } else if (request.parent_size() == 0) {
    failure = "Create request has no parents.";
  } else if (request.has_do_not_upload()) {
    // Presence alone is refused, even when the field is set to false.
    failure = "Unsupported field do_not_upload set on mutate request.";
  }
  if (failure != nullptr) {
    BRANNIC_LOG(ERROR, "%s", failure);
    return false;
  }
  // Drops anything a reused item still holds, since the parents and the space below are appended.
  item->Clear();
  item->set_id(item_id);
  item->set_mime_type(request.mime_type());
  item->set_title(request.title());
  for (const std::string& parent : request.parent()) item->add_parent(parent);
  FillDefaultCapabilities(item);
  ResetRestrictionsForOwnChange(item);
  item->set_starred(false);
  item->set_hidden(false);
  item->set_trashed(false);
  item->set_owned_by_me(true);
  item->set_editable(true);
  item->set_subscribed(true);
  StampNewItem(item, clock);
  return true;
}

// Checks nothing and cannot fail, so the request should have been validated before.
Item ItemFromCreateTeamFenwelRequest(const MutateItemRequest& request, const std::string& item_id,
                                     Clock* clock) {
  Item item;
  item.set_id(item_id);
  // Equal ids mark the item as the root of its own team space; IsTeamFenwelItem and the background
  // image step of the merge rely on that.
  item.set_team_fenwel_id(item_id);
  if (request.has_title()) item.set_title(request.title());
  item.set_mime_type(request.mime_type());
  FillDefaultCapabilities(&item);
  ResetRestrictionsForOwnChange(&item);
  item.set_editable(true);
  item.set_trashed(false);
  item.set_hidden(false);
  item.set_starred(false);
  item.set_subscribed(true);
  StampNewItem(&item, clock);
  return item;
}

// Works in two phases: identity and parents are checked on copies, then the item is written. A
// false return therefore leaves the item as it was.
bool MergeMutateRequestIntoItem(const MutateItemRequest& request, Item* item) {
  if (item->has_stable_id() && request.has_stable_id()) {
    // When both sides carry a stable id, it alone decides, and the string ids may differ.
    if (item->stable_id() != request.stable_id()) return false;
  } else if (request.id() != item->id()) {
    return false;
  }
  // Both parent forms are checked before anything changes.
  std::set<std::string> parent_ids(item->parent().begin(), item->parent().end());
  std::set<int64_t> parent_stable_ids(item->parent_stable_id().begin(),
                                      item->parent_stable_id().end());
  if (!ApplyParentIdChanges(request, &parent_ids) ||
      !ApplyParentStableIdChanges(request, &parent_stable_ids)) {
    return false;
  }
  if (item->has_team_fenwel_id() && item->team_fenwel_id() == item->id() &&
      request.has_team_fenwel_text()) {
    // Reached only for a team space's root item; for items inside the space the text is ignored.
    item->mutable_team_fenwel_root_data()->set_background_image_id(request.team_fenwel_text());
  }
  // Writing back from the sets drops duplicates and leaves the parents in sorted order.
  item->clear_parent();
  for (const std::string& id : parent_ids) item->add_parent(id);
  item->clear_parent_stable_id();
  for (int64_t id : parent_stable_ids) item->add_parent_stable_id(id);

// Copies a field only if the request has it, so an absent field keeps the item's value while a
// field set to empty or false overwrites it.
#define BRANNIC_MERGE(request_field, item_field) \
  if (request.has_##request_field()) item->set_##item_field(request.request_field());
  BRANNIC_MERGE(title, title)
  BRANNIC_MERGE(description, description)
  BRANNIC_MERGE(starred, starred)
  BRANNIC_MERGE(trashed, trashed)
  BRANNIC_MERGE(explicitly_trashed, explicitly_trashed)
  BRANNIC_MERGE(mime_type, mime_type)
  BRANNIC_MERGE(modified_date_millis, modified_date_millis)
  BRANNIC_MERGE(subscribed, subscribed)
  BRANNIC_MERGE(is_tombstone, is_tombstone)
  BRANNIC_MERGE(folder_color, folder_color)
  BRANNIC_MERGE(file_size, file_size)
  BRANNIC_MERGE(content_modified_millis, content_modified_millis)
  BRANNIC_MERGE(etag, etag)
  BRANNIC_MERGE(version, version)
  BRANNIC_MERGE(editable, editable)
  BRANNIC_MERGE(folder_color_rgb, folder_color_rgb)
#undef BRANNIC_MERGE
  if (request.has_restriction_1()) {
    item->mutable_restrictions()->set_copy_requires_writer_permission(request.restriction_1());
  }
  if (request.has_restriction_2()) {
    item->mutable_restrictions()->set_disallow_fenwel_file_stream(request.restriction_2());
  }
  if (request.has_restriction_3()) {
    item->mutable_restrictions()->set_domain_users_only(request.restriction_3());
  }
  if (request.has_restriction_4()) {
    item->mutable_restrictions()->set_team_members_only(request.restriction_4());
  }
  if (request.has_modified_by_me_date_millis()) {
    item->set_modified_by_me_date_millis(request.modified_by_me_date_millis());
    // Recency follows the modified-by-me date; a request with just modified_date_millis leaves it
    // alone.
    UpdateRecency(request.modified_by_me_date_millis(), item);
  }
  // A filled list replaces the item's spaces entirely; an empty one means no change.
  if (request.spaces_size() > 0) *item->mutable_spaces() = request.spaces();
  MergeLocalPropertyChanges(request, item);
  return true;
}

// Edits the caller's set of string ids and leaves it untouched on false.
bool ApplyParentIdChanges(const MutateItemRequest& request, std::set<std::string>* parent_ids) {
  return ApplyParentChanges(request.parent(), request.add_parent(), request.remove_parent(),
                            parent_ids);
}

// The same rules for stable ids, judged separately from the string ids: one request may replace
// the one kind and edit the other.
bool ApplyParentStableIdChanges(const MutateItemRequest& request,
                                std::set<int64_t>* parent_stable_ids) {
  return ApplyParentChanges(request.parent_stable_id(), request.add_parent_stable_id(),
                            request.remove_parent_stable_id(), parent_stable_ids);
}

// Copies the permitted fields into a blank request and compares the serialized bytes. Any other
// field makes the two differ, so a newly added field counts as not local-only without a change
// here. A converted update that only sets `pinned` passes; one that also sets `starred` does not.
bool IsLocalOnlyUpdate(const MutateItemRequest& request) {
  MutateItemRequest local;
  local.set_id(request.id());
  if (request.has_stable_id()) local.set_stable_id(request.stable_id());
  local.set_type(MutateItemRequest::UPDATE);
  *local.mutable_local_only_property() = request.local_only_property();
  *local.mutable_delete_local_only_property_key() = request.delete_local_only_property_key();
  return local.SerializeAsString() == request.SerializeAsString();
}

// The same `modified_ms` goes to the content date and to the kModifiedDateKey property, so both
// are given one time.
void SetLocalContentProperties(int64_t content_size, int64_t modified_ms, Item* item) {
  SetLocalContentModifiedDate(modified_ms, item);
  SetLocalOnlyInt64Property(kModifiedDateKey, modified_ms, item);
  SetLocalContentSize(content_size, item);
}

// An answer that carries a revision also returns false, even with status SUCCESS. On false
// `change` is not cleared, so the caller must not read it as a result.
bool ItemChangeFromMutateResponse(const fenwel::ds::MutateItemResponse& response,
                                  fenwel::ds::ItemChange* change) {
  if (response.status() != fenwel::ds::SUCCESS || response.has_revision()) return false;
  change->Clear();
  if (response.has_item()) {
    *change->mutable_item() = response.item();
  } else {
    // A successful answer without an item stands for a deletion.
    change->set_deleted(true);
  }
  if (response.has_opaque_text_11()) change->set_opaque_text_5(response.opaque_text_11());
  if (response.has_opaque_text_12()) change->set_opaque_text_6(response.opaque_text_12());
  if (response.has_item_id()) {
    // The id is filed as a team space id only if the returned item is that space's root. A
    // deletion has no item to judge by and uses item_id.
    if (response.has_item() && IsTeamFenwelItem(response.item())) {
      change->set_team_fenwel_id(response.item_id());
    } else {
      change->set_item_id(response.item_id());
    }
  }
  return true;
}

}  // namespace brannic
