/*
 * Resolves the ids of the Java callback methods that native code calls and keeps them in one
 * process-wide struct. A table pairs each class, method and signature with the struct member that
 * takes the id; LookUpMethodIds walks it and writes the struct, and GetMethodIds hands out a const
 * reference to the same struct. Nothing here locks, so the lookup has to be over before another
 * thread reads an id.
 */
#include "client/android/method_ids.h"

#include <cstring>

#include "client/android/jni_support.h"
#include "client/base/logging.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/method_ids";

// Written only by LookUpMethodIds. A lookup that fails midway keeps the ids of the rows before the
// failure and leaves the later ones null.
MethodIds method_ids;

// The slot is a pointer to a data member, so one loop can fill every field. A new callback needs a
// field in MethodIds and a row below; a field without a row stays null and the lookup still
// succeeds.
struct MethodRow {
  const char* class_name;
  const char* method;
  const char* signature;
  jmethodID MethodIds::*slot;
};

// In table order; rows of one class follow each other, so each class is looked up once.
const MethodRow kRows[] = {
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_GetAccountCallback", "call", "(I[B)V",
     &MethodIds::get_account_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_InitializeCallback", "call", "(I)V",
     &MethodIds::initialize_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_ItemQueryCallback", "call", "([B)V",
     &MethodIds::item_query_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_ListChangesCallback", "call", "([B)V",
     &MethodIds::list_changes_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_MigrateItemIterator", "next", "()[B",
     &MethodIds::migrate_item_iterator_next},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_MutateItemCallback", "call", "([B)V",
     &MethodIds::mutate_item_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_PollForChangesCallback", "call", "(IIJ)V",
     &MethodIds::poll_for_changes_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_QueryPageCallback", "call", "(J)V",
     &MethodIds::query_page_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__Brannic_VoidCallback", "call", "(I)V",
     &MethodIds::void_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__PlatformDelegate", "execute", "(JJ)V",
     &MethodIds::platform_delegate_execute},
    {BRANNIC_JNI_PACKAGE "leanbridge__PlatformDelegate", "hasBrannicLock", "()Z",
     &MethodIds::platform_delegate_has_brannic_lock},
    {BRANNIC_JNI_PACKAGE "leanbridge__PlatformDelegate", "isOnline", "()Z",
     &MethodIds::platform_delegate_is_online},
    {BRANNIC_JNI_PACKAGE "leanbridge__PlatformDelegate", "listenForNetworkStatusChange", "(J)V",
     &MethodIds::platform_delegate_listen_for_network_status_change},
    {BRANNIC_JNI_PACKAGE "leanbridge__PlatformDelegate", "doHttpRequest", "(J)V",
     &MethodIds::platform_delegate_do_http_request},
    {BRANNIC_JNI_PACKAGE "leanbridge__QueryPage_QueryPageCallback", "call", "(J)V",
     &MethodIds::query_page_query_page_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__ScrollList_ItemCallback", "call", "([BI)V",
     &MethodIds::scroll_list_item_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__ScrollList_LiveItemCallback", "call", "(JI)V",
     &MethodIds::scroll_list_live_item_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__ScrollList_OnCreatedCallback", "call",
     "(ILjava/lang/String;ZJ)V", &MethodIds::scroll_list_on_created_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__ScrollList_OnResetCallback", "call", "()V",
     &MethodIds::scroll_list_on_reset_callback_call},
    {BRANNIC_JNI_PACKAGE "leanbridge__ScrollList_StatusCallback", "call", "(ILjava/lang/String;)V",
     &MethodIds::scroll_list_status_callback_call},
};

}  // namespace

const MethodIds& GetMethodIds() { return method_ids; }

// The outer loop finds a class and the inner loop uses up its rows, both moving the same index:
// the five PlatformDelegate rows cost one FindClass.
bool LookUpMethodIds(JNIEnv* env) {
  const size_t count = sizeof(kRows) / sizeof(kRows[0]);
  size_t row = 0;
  while (row < count) {
    const char* class_name = kRows[row].class_name;
    jclass type = env->FindClass(class_name);
    if (type == nullptr) {
      ClearJavaException(env, "FindClass");
      BRANNIC_LOG(ERROR, "Java class %s not found", class_name);
      return false;
    }
    // Compared by text, since equal literals need not share an address. The first row always
    // matches itself, so each outer pass moves forward.
    for (; row < count && std::strcmp(kRows[row].class_name, class_name) == 0; ++row) {
      jmethodID id = env->GetMethodID(type, kRows[row].method, kRows[row].signature);
      if (id == nullptr) {
        ClearJavaException(env, "GetMethodID");
        BRANNIC_LOG(ERROR, "Java method %s.%s%s not found", class_name, kRows[row].method,
                    kRows[row].signature);
        env->DeleteLocalRef(type);
        return false;
      }
      method_ids.*(kRows[row].slot) = id;
    }
    // The ids do not depend on this reference; they hold for as long as the class stays loaded.
    env->DeleteLocalRef(type);
  }
  return true;
}

}  // namespace brannic::jni
