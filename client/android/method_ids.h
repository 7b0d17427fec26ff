// The method ids of every Java callback that native code calls, looked up once by the load hook
// and read without locking afterwards.
#pragma once

#include <jni.h>

#include "client/FileSyncExport.h"

namespace brannic::jni {

// The package of every bridge class and callback interface.
#define BRANNIC_JNI_PACKAGE "com/morrin/android/apps/quiddle/brannic/impl/brannicjni/"

struct MethodIds {
  jmethodID get_account_callback_call = nullptr;
  jmethodID initialize_callback_call = nullptr;
  jmethodID item_query_callback_call = nullptr;
  jmethodID list_changes_callback_call = nullptr;
  jmethodID migrate_item_iterator_next = nullptr;
  jmethodID mutate_item_callback_call = nullptr;
  jmethodID poll_for_changes_callback_call = nullptr;
  jmethodID query_page_callback_call = nullptr;
  jmethodID void_callback_call = nullptr;
  jmethodID platform_delegate_execute = nullptr;
  jmethodID platform_delegate_has_brannic_lock = nullptr;
  jmethodID platform_delegate_is_online = nullptr;
  jmethodID platform_delegate_listen_for_network_status_change = nullptr;
  jmethodID platform_delegate_do_http_request = nullptr;
  jmethodID query_page_query_page_callback_call = nullptr;
  jmethodID scroll_list_item_callback_call = nullptr;
  jmethodID scroll_list_live_item_callback_call = nullptr;
  jmethodID scroll_list_on_created_callback_call = nullptr;
  jmethodID scroll_list_on_reset_callback_call = nullptr;
  jmethodID scroll_list_status_callback_call = nullptr;
};

FILESYNC_EXPORT const MethodIds& GetMethodIds();

// Looks every id up; false (the Java exception cleared and logged) at the first class or method
// that Java does not provide.
FILESYNC_EXPORT bool LookUpMethodIds(JNIEnv* env);

}  // namespace brannic::jni
