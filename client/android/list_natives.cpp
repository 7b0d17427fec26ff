// Natives of the live item, the query page and the scroll list.
#include "client/android/brannic_peer.h"
#include "client/android/bridge_registration.h"
#include "client/android/java_callbacks.h"
#include "client/android/jni_support.h"
#include "client/android/live_item_peer.h"
#include "client/android/message_parsing.h"
#include "client/android/method_ids.h"
#include "client/android/query_page_peer.h"
#include "client/android/scroll_list_peer.h"

namespace brannic::jni {
namespace {

// Accessors of a 0 handle read an empty item.
const fenwel::ds::Item& ItemOf(jlong handle) {
  // Never deleted, so the reference stays valid even for calls made while the process is ending.
  static const fenwel::ds::Item* empty = new fenwel::ds::Item();
  LiveItemPeer* peer = FromHandle<LiveItemPeer>(handle);
  return peer != nullptr ? peer->item() : *empty;
}
LiveItemPeer EmptyLiveItem() { return LiveItemPeer(fenwel::ds::Item()); }
// For values that are read through a method of the peer, not straight from the item. With handle 0
// the same method runs on a temporary peer of an empty item, so Java gets that method's own answer
// for no data, not a second default kept here.
template <typename Value>
Value Read(jlong handle, Value (LiveItemPeer::*read)() const) {
  LiveItemPeer* peer = FromHandle<LiveItemPeer>(handle);
  if (peer != nullptr) return (peer->*read)();
  return (EmptyLiveItem().*read)();
}

// Closing handle 0 does nothing, as deleting a null pointer has no effect. Another handle may be
// closed once and not used afterwards, since it is the bare address of the peer.
void LiveItemClose(JNIEnv*, jclass, jlong handle) { delete FromHandle<LiveItemPeer>(handle); }
jstring LiveItemId(JNIEnv* env, jclass, jlong h) { return NewJavaString(env, ItemOf(h).id()); }
jlong LiveItemStableId(JNIEnv*, jclass, jlong h) { return ItemOf(h).stable_id(); }
jstring LiveItemTitle(JNIEnv* env, jclass, jlong h) {
  return NewJavaString(env, ItemOf(h).title());
}
jstring LiveItemMimeType(JNIEnv* env, jclass, jlong h) {
  return NewJavaString(env, ItemOf(h).mime_type());
}
jstring LiveItemOwner(JNIEnv* env, jclass, jlong h) {
  return NewJavaString(env, Read(h, &LiveItemPeer::Owner));
}
jboolean LiveItemStarred(JNIEnv*, jclass, jlong h) { return ItemOf(h).starred(); }
jboolean LiveItemShared(JNIEnv*, jclass, jlong h) { return ItemOf(h).shared(); }
jboolean LiveItemPinned(JNIEnv*, jclass, jlong h) { return Read(h, &LiveItemPeer::Pinned); }
jstring LiveItemSharingUser(JNIEnv* env, jclass, jlong h) {
  return NewJavaString(env, Read(h, &LiveItemPeer::SharingUser));
}
jboolean LiveItemTrashed(JNIEnv*, jclass, jlong h) { return ItemOf(h).trashed(); }
jlong LiveItemModified(JNIEnv*, jclass, jlong h) { return ItemOf(h).modified_date_millis(); }
jlong LiveItemLastViewed(JNIEnv*, jclass, jlong h) {
  return ItemOf(h).last_viewed_by_me_date_millis();
}
jlong LiveItemQuota(JNIEnv*, jclass, jlong h) { return ItemOf(h).quota_bytes_used(); }
jstring LiveItemFolderFeatures(JNIEnv* env, jclass, jlong h) {
  return NewJavaString(env, Read(h, &LiveItemPeer::FolderFeatures));
}
jint LiveItemSpaces(JNIEnv*, jclass, jlong h) {
  return static_cast<jint>(Read(h, &LiveItemPeer::SpacesBitset));
}
jlong LiveItemFolderColor(JNIEnv*, jclass, jlong h) {
  return Read(h, &LiveItemPeer::FolderColorRgb);
}
jlong LiveItemRecency(JNIEnv*, jclass, jlong h) { return ItemOf(h).recency_date_millis(); }
jint LiveItemRecencyReason(JNIEnv*, jclass, jlong h) {
  // The enum crosses as its number, so the constants on the Java side must keep the same
  // numbering.
  return static_cast<jint>(ItemOf(h).recency_date_reason());
}
jlong LiveItemCreated(JNIEnv*, jclass, jlong h) { return ItemOf(h).create_date_millis(); }
jlong LiveItemModifiedByMe(JNIEnv*, jclass, jlong h) {
  return ItemOf(h).modified_by_me_date_millis();
}
jlong LiveItemSharedWithMe(JNIEnv*, jclass, jlong h) {
  return ItemOf(h).shared_with_me_date_millis();
}

// Bytes that do not parse make no live item.
jlong LiveItemFactoryCreate(JNIEnv* env, jclass, jbyteArray bytes) {
  fenwel::ds::Item item;
  // A null array becomes an empty string in BytesOf, so the parser cannot tell it from an array of
  // length 0. Java sees a failure only as handle 0, which the accessors above would read as an
  // empty item.
  if (!ParseRequest(BytesOf(env, bytes), &item)) return 0;
  return ToHandle(new LiveItemPeer(std::move(item)));
}

QueryPagePeer* Page(jlong handle) { return FromHandle<QueryPagePeer>(handle); }
void QueryPageClose(JNIEnv*, jclass, jlong handle) { delete Page(handle); }
void QueryPageGetNext(JNIEnv* env, jclass, jlong handle, jobject callback) {
  // Built first, so that both ways below end in the same callback. The method ID must be the one
  // of the QueryPage callback type, because a method ID is valid only for objects of its own Java
  // type.
  BrannicPeer::PageCallback done = QueryPageToJava(
      ShareGlobalRef(env, callback), GetMethodIds().query_page_query_page_callback_call);
  // Java is still answered, before this native returns, with a peer that wraps a null page.
  if (Page(handle) == nullptr) return done(nullptr);
  Page(handle)->GetNextQueryPage(std::move(done));
}
void QueryPageSetPageSize(JNIEnv*, jclass, jlong handle, jint size) {
  if (Page(handle)) Page(handle)->SetPageSize(size);
}
jbyteArray QueryPageResponse(JNIEnv* env, jclass, jlong handle) {
  // Without a page Java gets an array of length 0, not null.
  return NewByteArray(env, Page(handle) ? Page(handle)->QueryResponse() : std::string());
}

ScrollListPeer* List(jlong handle) { return FromHandle<ScrollListPeer>(handle); }
// Stands in for handle 0 so that the list natives need no check of their own: they call the peer
// as usual, and its methods answer for a missing list. The one instance is shared by such calls
// and never deleted.
ScrollListPeer& ListOrEmpty(jlong handle) {
  static ScrollListPeer* empty = new ScrollListPeer(nullptr);
  return List(handle) != nullptr ? *List(handle) : *empty;
}
// Uses List and not ListOrEmpty: with handle 0 the shared empty peer would otherwise be deleted
// while later calls still use it.
void ScrollListClose(JNIEnv*, jclass, jlong handle) { delete List(handle); }
jbyteArray ScrollListGroups(JNIEnv* env, jclass, jlong handle) {
  return NewByteArray(env, ListOrEmpty(handle).Groups());
}
jbyteArray ScrollListSuggestions(JNIEnv* env, jclass, jlong handle) {
  return NewByteArray(env, ListOrEmpty(handle).Suggestions());
}
void ScrollListGetItem(JNIEnv* env, jclass, jlong handle, jint position, jobject callback) {
  // The item comes through the closure, not as a result. The global reference made here lets the
  // closure outlive this native, when the local reference `callback` is no longer valid.
  ListOrEmpty(handle).GetItem(position, ScrollListItemToJava(ShareGlobalRef(env, callback)));
}
void ScrollListTryGetItem(JNIEnv* env, jclass, jlong handle, jint position, jobject callback) {
  // Java sees SUCCESS unless TryGetItem sets another value.
  Status status = SUCCESS;
  fenwel::ds::Item item = ListOrEmpty(handle).TryGetItem(position, &status);
  // The closure is made and run in place, so the Java callback has returned before this native
  // does. An exception it throws is logged and cleared in WithEnv and does not reach the Java
  // caller of tryGetItem.
  ScrollListItemToJava(ShareGlobalRef(env, callback))(item, status);
}
void ScrollListGetLiveItem(JNIEnv* env, jclass, jlong handle, jint position, jobject callback) {
  // Same request as ScrollListGetItem; only the closure differs, and it hands Java a handle to
  // close.
  ListOrEmpty(handle).GetItem(position, ScrollListLiveItemToJava(ShareGlobalRef(env, callback)));
}
void ScrollListTryGetLiveItem(JNIEnv* env, jclass, jlong handle, jint position, jobject callback) {
  Status status = SUCCESS;
  fenwel::ds::Item item = ListOrEmpty(handle).TryGetItem(position, &status);
  ScrollListLiveItemToJava(ShareGlobalRef(env, callback))(item, status);
}
jboolean ScrollListHasMore(JNIEnv*, jclass, jlong handle) {
  return ListOrEmpty(handle).HasMore() ? JNI_TRUE : JNI_FALSE;
}
void ScrollListLoadMore(JNIEnv* env, jclass, jlong handle, jobject callback) {
  ListOrEmpty(handle).LoadMore(ScrollListStatusToJava(ShareGlobalRef(env, callback)));
}

void ScrollListFactoryCreate(JNIEnv* env, jclass, jlong client, jbyteArray query, jint batch_size,
                             jint window_size, jboolean lax, jobject on_created, jobject on_status,
                             jobject on_reset) {
  std::string bytes = BytesOf(env, query);
  // Nothing is returned here: the list reaches Java as a handle through on_created. Each of the
  // three callbacks gets a global reference of its own, so they can be let go separately. A client
  // handle of 0 is passed on as a null pointer.
  DispatchCreateScrollList(FromHandle<BrannicPeer>(client), bytes, batch_size, window_size,
                           lax != JNI_FALSE,
                           ScrollListCreatedToJava(ShareGlobalRef(env, on_created)),
                           ScrollListStatusToJava(ShareGlobalRef(env, on_status)),
                           ScrollListResetToJava(ShareGlobalRef(env, on_reset)));
}

// The macro has to yield a string literal, since the tables rely on adjacent literals being joined
// into one descriptor.
#define CB(name) BRANNIC_CB(name)
const JNINativeMethod kLiveItem[] = {
    BRANNIC_NATIVE("native_close", "(J)V", LiveItemClose),
    BRANNIC_NATIVE("native_id", "(J)Ljava/lang/String;", LiveItemId),
    BRANNIC_NATIVE("native_stableId", "(J)J", LiveItemStableId),
    BRANNIC_NATIVE("native_title", "(J)Ljava/lang/String;", LiveItemTitle),
    BRANNIC_NATIVE("native_mimeType", "(J)Ljava/lang/String;", LiveItemMimeType),
    BRANNIC_NATIVE("native_owner", "(J)Ljava/lang/String;", LiveItemOwner),
    BRANNIC_NATIVE("native_starred", "(J)Z", LiveItemStarred),
    BRANNIC_NATIVE("native_shared", "(J)Z", LiveItemShared),
    BRANNIC_NATIVE("native_pinned", "(J)Z", LiveItemPinned),
    BRANNIC_NATIVE("native_sharingUser", "(J)Ljava/lang/String;", LiveItemSharingUser),
    BRANNIC_NATIVE("native_trashed", "(J)Z", LiveItemTrashed),
    BRANNIC_NATIVE("native_modifiedDateMillis", "(J)J", LiveItemModified),
    BRANNIC_NATIVE("native_lastViewedByMeDateMillis", "(J)J", LiveItemLastViewed),
    BRANNIC_NATIVE("native_quotaBytesUsed", "(J)J", LiveItemQuota),
    BRANNIC_NATIVE("native_folderFeatures", "(J)Ljava/lang/String;", LiveItemFolderFeatures),
    BRANNIC_NATIVE("native_spacesBitset", "(J)I", LiveItemSpaces),
    BRANNIC_NATIVE("native_folderColorRgb", "(J)J", LiveItemFolderColor),
    BRANNIC_NATIVE("native_recencyDateMillis", "(J)J", LiveItemRecency),
    BRANNIC_NATIVE("native_recencyDateReason", "(J)I", LiveItemRecencyReason),
    BRANNIC_NATIVE("native_createdDateMillis", "(J)J", LiveItemCreated),
    BRANNIC_NATIVE("native_modifiedByMeDateMillis", "(J)J", LiveItemModifiedByMe),
    BRANNIC_NATIVE("native_sharedWithMeDateMillis", "(J)J", LiveItemSharedWithMe),
};
const JNINativeMethod kLiveItemFactory[] = {
    BRANNIC_NATIVE("native_create", "([B)J", LiveItemFactoryCreate),
};
const JNINativeMethod kQueryPage[] = {
    BRANNIC_NATIVE("native_close", "(J)V", QueryPageClose),
    BRANNIC_NATIVE("native_getNextQueryPage",
                   "(J" CB("leanbridge__QueryPage_QueryPageCallback") ")V", QueryPageGetNext),
    BRANNIC_NATIVE("native_setPageSize", "(JI)V", QueryPageSetPageSize),
    BRANNIC_NATIVE("native_queryResponse", "(J)[B", QueryPageResponse),
};
// The get and tryGet natives of one kind share a callback type, so Java can use the same object
// for both; bytes and live handles have different ones.
const JNINativeMethod kScrollList[] = {
    BRANNIC_NATIVE("native_close", "(J)V", ScrollListClose),
    BRANNIC_NATIVE("native_getGroups", "(J)[B", ScrollListGroups),
    BRANNIC_NATIVE("native_getSuggestions", "(J)[B", ScrollListSuggestions),
    BRANNIC_NATIVE("native_getItem", "(JI" CB("leanbridge__ScrollList_ItemCallback") ")V",
                   ScrollListGetItem),
    BRANNIC_NATIVE("native_tryGetItem", "(JI" CB("leanbridge__ScrollList_ItemCallback") ")V",
                   ScrollListTryGetItem),
    BRANNIC_NATIVE("native_getLiveItem", "(JI" CB("leanbridge__ScrollList_LiveItemCallback") ")V",
                   ScrollListGetLiveItem),
    BRANNIC_NATIVE("native_tryGetLiveItem",
                   "(JI" CB("leanbridge__ScrollList_LiveItemCallback") ")V",
                   ScrollListTryGetLiveItem),
    BRANNIC_NATIVE("native_hasMore", "(J)Z", ScrollListHasMore),
    BRANNIC_NATIVE("native_loadMore", "(J" CB("leanbridge__ScrollList_StatusCallback") ")V",
                   ScrollListLoadMore),
};
// Reads as client handle, query bytes, batch size, window size and the lax flag, then the created,
// status and reset callbacks, in the order of ScrollListFactoryCreate's parameters.
const JNINativeMethod kScrollListFactory[] = {
    BRANNIC_NATIVE("native_create",
                   "(J[BIIZ" CB("leanbridge__ScrollList_OnCreatedCallback")
                       CB("leanbridge__ScrollList_StatusCallback")
                           CB("leanbridge__ScrollList_OnResetCallback") ")V",
                   ScrollListFactoryCreate),
};
#undef CB

}  // namespace

// A new native of the live item needs only a row in kLiveItem; no count has to be changed here.
NativeClass LiveItemNatives() { return Table("leanbridge__LiveItem", kLiveItem); }
NativeClass LiveItemFactoryNatives() {
  return Table("leanbridge__LiveItem_Factory", kLiveItemFactory);
}
NativeClass QueryPageNatives() { return Table("leanbridge__QueryPage", kQueryPage); }
NativeClass ScrollListNatives() { return Table("leanbridge__ScrollList", kScrollList); }
NativeClass ScrollListFactoryNatives() {
  return Table("leanbridge__ScrollList_Factory", kScrollListFactory);
}

}  // namespace brannic::jni
