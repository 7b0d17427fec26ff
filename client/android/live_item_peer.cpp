#include "client/android/live_item_peer.h"

namespace brannic::jni {

std::string LiveItemPeer::Owner() const {
  return item_.owners_size() > 0 ? item_.owners(0).name() : std::string();
}

std::string LiveItemPeer::SharingUser() const {
  return item_.has_sharing_user() ? item_.sharing_user().name() : std::string();
}

bool LiveItemPeer::Pinned() const {
  return item_.has_offline_data() && item_.offline_data().pinned();
}

std::string LiveItemPeer::FolderFeatures() const {
  std::string joined;
  for (int i = 0; i < item_.folder_features_size(); ++i) {
    if (i > 0) joined += '|';
    joined += item_.folder_features(i);
  }
  return joined;
}

uint32_t LiveItemPeer::SpacesBitset() const {
  uint32_t bits = 0;
  for (const fenwel::ds::SpaceSpec& spec : item_.spaces()) {
    // A value this build does not know parses as unset, not as space 0.
    if (!spec.has_space()) continue;
    const int32_t space = static_cast<int32_t>(spec.space());
    // A space listed twice is still one space.
    if (space >= 0 && space < 32) bits |= uint32_t{1} << space;
  }
  return bits;
}

int64_t LiveItemPeer::FolderColorRgb() const {
  return item_.has_folder_color_rgb() ? item_.folder_color_rgb() : -1;
}

}  // namespace brannic::jni
