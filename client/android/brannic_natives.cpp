// Natives of leanbridge__Brannic and leanbridge__Brannic_Factory: Java values in, one peer
// operation, Java callbacks out.
#include "client/android/brannic_dispatch.h"
#include "client/android/brannic_peer.h"
#include "client/android/bridge_registration.h"
#include "client/android/cloud_store_peer.h"
#include "client/android/java_callbacks.h"
#include "client/android/jni_support.h"
#include "client/android/method_ids.h"

namespace brannic::jni {
namespace {

BrannicPeer* Peer(jlong handle) { return FromHandle<BrannicPeer>(handle); }
SharedGlobalRef Callback(JNIEnv* env, jobject callback) { return ShareGlobalRef(env, callback); }
const MethodIds& Ids() { return GetMethodIds(); }

void Close(JNIEnv*, jclass, jlong handle) { delete Peer(handle); }

void Initialize(JNIEnv* env, jclass, jlong handle, jlong cloud_store, jbyteArray options,
                jobject callback) {
  std::string bytes = BytesOf(env, options);
  DispatchInitialize(Peer(handle), FromHandle<CloudStorePeer>(cloud_store), bytes,
                     StatusToJava(Callback(env, callback), Ids().initialize_callback_call));
}

void Shutdown(JNIEnv*, jclass, jlong handle) {
  if (Peer(handle)) Peer(handle)->Shutdown();
}

jboolean HasShutdown(JNIEnv*, jclass, jlong handle) {
  return Peer(handle) && Peer(handle)->HasShutdown() ? JNI_TRUE : JNI_FALSE;
}

void QueryAll(JNIEnv* env, jclass, jlong handle, jbyteArray request, jbyteArray options,
              jobject callback) {
  std::string request_bytes = BytesOf(env, request);
  std::string options_bytes = BytesOf(env, options);
  DispatchQueryAll(Peer(handle), request_bytes, options_bytes,
                   ItemQueryToJava(Callback(env, callback)));
}

void QueryByIds(JNIEnv* env, jclass, jlong handle, jbyteArray request, jobject callback) {
  std::string bytes = BytesOf(env, request);
  DispatchQueryByIds(Peer(handle), bytes, OwnedItemQueryToJava(Callback(env, callback)));
}

void QueryPaged(JNIEnv* env, jclass, jlong handle, jbyteArray request, jbyteArray options,
                jobject callback) {
  std::string request_bytes = BytesOf(env, request);
  std::string options_bytes = BytesOf(env, options);
  DispatchQueryPaged(Peer(handle), request_bytes, options_bytes,
                     QueryPageToJava(Callback(env, callback), Ids().query_page_callback_call));
}

void QueryTeamFenwels(JNIEnv* env, jclass, jlong handle, jbyteArray request, jbyteArray options,
                      jobject callback) {
  std::string request_bytes = BytesOf(env, request);
  std::string options_bytes = BytesOf(env, options);
  DispatchQueryTeamFenwels(Peer(handle), request_bytes, options_bytes,
                           OwnedItemQueryToJava(Callback(env, callback)));
}

void PollForChanges(JNIEnv* env, jclass, jlong handle, jobject callback) {
  DispatchPollForChanges(Peer(handle), PollToJava(Callback(env, callback)));
}

template <Mutation kind>
void Mutate(JNIEnv* env, jclass, jlong handle, jbyteArray request, jobject callback) {
  std::string bytes = BytesOf(env, request);
  DispatchMutation(Peer(handle), kind, bytes, MutateToJava(Callback(env, callback)));
}

void GetAccount(JNIEnv* env, jclass, jlong handle, jobject callback) {
  DispatchGetAccount(Peer(handle), AccountToJava(Callback(env, callback)));
}

jlong RegisterChangeNotifyObserver(JNIEnv* env, jclass, jlong handle, jobject callback) {
  if (Peer(handle) == nullptr) return -1;
  return Peer(handle)->RegisterChangeNotifyObserver(ListChangesToJava(Callback(env, callback)));
}

void UnregisterChangeNotifyObserver(JNIEnv*, jclass, jlong handle, jlong observer_id) {
  if (Peer(handle)) Peer(handle)->UnregisterChangeNotifyObserver(observer_id);
}

void MigrateItemsForTest(JNIEnv* env, jclass, jlong handle, jobject iterator, jobject callback) {
  auto next = [env, iterator]() -> std::optional<std::string> {
    auto array = static_cast<jbyteArray>(
        env->CallObjectMethod(iterator, GetMethodIds().migrate_item_iterator_next));
    if (ClearJavaException(env, "MigrateItemIterator.next")) return std::nullopt;
    // A null array ends the iteration like an empty one.
    std::string bytes = BytesOf(env, array);
    if (array != nullptr) env->DeleteLocalRef(array);
    return bytes;
  };
  DispatchMigrateItems(Peer(handle), next,
                       StatusToJava(Callback(env, callback), Ids().void_callback_call));
}

void SetFullCacheCorpusForTest(JNIEnv* env, jclass, jlong handle, jobject callback) {
  BrannicPeer::StatusCallback done =
      StatusToJava(Callback(env, callback), Ids().void_callback_call);
  if (Peer(handle) == nullptr) return done(INVALID_ARGUMENT);
  Peer(handle)->SetFullCacheCorpusForTest(std::move(done));
}

jlong FactoryCreate(JNIEnv* env, jclass, jobject platform_delegate) {
  return ToHandle(new BrannicPeer(GlobalRef(env, platform_delegate)));
}

#define CB(name) BRANNIC_CB(name)
const JNINativeMethod kBrannic[] = {
    BRANNIC_NATIVE("native_close", "(J)V", Close),
    BRANNIC_NATIVE("native_initialize", "(JJ[B" CB("leanbridge__Brannic_InitializeCallback") ")V",
                   Initialize),
    BRANNIC_NATIVE("native_shutdown", "(J)V", Shutdown),
    BRANNIC_NATIVE("native_hasShutdown", "(J)Z", HasShutdown),
    BRANNIC_NATIVE("native_queryAll", "(J[B[B" CB("leanbridge__Brannic_ItemQueryCallback") ")V",
                   QueryAll),
    BRANNIC_NATIVE("native_queryByIds", "(J[B" CB("leanbridge__Brannic_ItemQueryCallback") ")V",
                   QueryByIds),
    BRANNIC_NATIVE("native_queryPaged", "(J[B[B" CB("leanbridge__Brannic_QueryPageCallback") ")V",
                   QueryPaged),
    BRANNIC_NATIVE("native_queryTeamFenwels",
                   "(J[B[B" CB("leanbridge__Brannic_ItemQueryCallback") ")V", QueryTeamFenwels),
    BRANNIC_NATIVE("native_pollForChanges",
                   "(J" CB("leanbridge__Brannic_PollForChangesCallback") ")V", PollForChanges),
    BRANNIC_NATIVE("native_update", "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kUpdate>),
    BRANNIC_NATIVE("native_remove", "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kRemove>),
    BRANNIC_NATIVE("native_delete", "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kDelete>),
    BRANNIC_NATIVE("native_emptyTrash", "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kEmptyTrash>),
    BRANNIC_NATIVE("native_create", "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kCreate>),
    BRANNIC_NATIVE("native_updateTeamFenwel",
                   "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kUpdateTeamFenwel>),
    BRANNIC_NATIVE("native_deleteTeamFenwel",
                   "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kDeleteTeamFenwel>),
    BRANNIC_NATIVE("native_createTeamFenwel",
                   "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kCreateTeamFenwel>),
    BRANNIC_NATIVE("native_copy", "(J[B" CB("leanbridge__Brannic_MutateItemCallback") ")V",
                   Mutate<Mutation::kCopy>),
    BRANNIC_NATIVE("native_getAccount", "(J" CB("leanbridge__Brannic_GetAccountCallback") ")V",
                   GetAccount),
    BRANNIC_NATIVE("native_registerChangeNotifyObserver",
                   "(J" CB("leanbridge__Brannic_ListChangesCallback") ")J",
                   RegisterChangeNotifyObserver),
    BRANNIC_NATIVE("native_unregisterChangeNotifyObserver", "(JJ)V",
                   UnregisterChangeNotifyObserver),
    BRANNIC_NATIVE("native_migrateItemsForTest",
                   "(J" CB("leanbridge__Brannic_MigrateItemIterator")
                       CB("leanbridge__Brannic_VoidCallback") ")V",
                   MigrateItemsForTest),
    BRANNIC_NATIVE("native_setFullCacheCorpusForTest",
                   "(J" CB("leanbridge__Brannic_VoidCallback") ")V", SetFullCacheCorpusForTest),
};
const JNINativeMethod kFactory[] = {
    BRANNIC_NATIVE("native_create", "(" CB("leanbridge__PlatformDelegate") ")J", FactoryCreate),
};
#undef CB

}  // namespace

NativeClass BrannicNatives() { return Table("leanbridge__Brannic", kBrannic); }
NativeClass BrannicFactoryNatives() { return Table("leanbridge__Brannic_Factory", kFactory); }

}  // namespace brannic::jni
