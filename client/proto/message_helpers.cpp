/*
 * Builds generated messages and enum values out of plain words, ids, settings and maps, each
 * function working from its arguments alone. No state is shared, so calls may come in any order.
 * Input outside the expected set raises no error: it ends in a fallback enum value, a skipped
 * setting or an empty optional.
 */
#include "client/proto/message_helpers.h"

#include <charconv>

namespace fenwel::ds {

UserMetadata_Quota_QuotaType QuotaTypeFromWord(std::string_view word) {
  return word == "UNLIMITED" ? UserMetadata_Quota::UNLIMITED : UserMetadata_Quota::LIMITED;
}

SpellFragment_Status SpellFragmentStatusFromWord(std::string_view word) {
  if (word == "INCORRECT") return SpellFragment::INCORRECT;
  if (word == "SUSPICIOUS") return SpellFragment::SUSPICIOUS;
  return SpellFragment::UNFLAGGED;
}

ItemChange ItemChangeForRemoval(const std::string& id, int64_t stable_id, bool is_team_fenwel) {
  ItemChange change;
  change.set_item_id(id);
  change.set_deleted(true);
  change.set_stable_id(stable_id);
  // A team space carries its id and stable id twice, in the item fields and in the team space
  // fields. For other items the second pair stays unset, so its presence tells the two apart.
  if (is_team_fenwel) {
    change.set_team_fenwel_stable_id(stable_id);
    change.set_team_fenwel_id(id);
  }
  return change;
}

VorskStats VorskStatsFromSettings(const UserPrefList& settings) {
  VorskStats stats;
  for (const UserPref& setting : settings.user_pref()) {
    const std::string& text = setting.value();
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both checks are needed: from_chars reports empty or out-of-range text as an error, but reads
    // "12a" as 12 and stops at the "a". When a key repeats, its last valid value wins.
    if (error != std::errc() || end != text.data() + text.size()) continue;
    const std::string& key = setting.key().key();
    if (key == "linkedFolders") {
      stats.set_linked_folders(value);
    } else if (key == "linkedItems") {
      stats.set_linked_items(value);
    } else if (key == "corpusSize") {
      stats.set_corpus_size(value);
    }
  }
  return stats;
}

}  // namespace fenwel::ds

namespace brannic {

std::optional<OperationModificationEvent::OperationType> OperationTypeForInternalKind(
    int internal_kind) {
  // The numbering is not a plain shift: kinds 1, 2 and 3 give types 3, 4 and 2, so a cast or an
  // offset cannot replace the switch.
  switch (internal_kind) {
    case 0:
      return OperationModificationEvent::OPERATION_TYPE_1;
    case 1:
      return OperationModificationEvent::OPERATION_TYPE_3;
    case 2:
      return OperationModificationEvent::OPERATION_TYPE_4;
    case 3:
      return OperationModificationEvent::OPERATION_TYPE_2;
    default:
      return std::nullopt;
  }
}

HttpRequestHeaders HttpRequestHeadersFromMap(const std::map<std::string, std::string>& headers) {
  HttpRequestHeaders message;
  for (const auto& [name, value] : headers) {
    HttpRequestHeader* header = message.add_header();
    header->set_name(name);
    header->set_value(value);
  }
  return message;
}

}  // namespace brannic
