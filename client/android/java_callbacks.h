// Completions that call a Java callback object: each closure shares one global reference to the
// object, obtains the environment of the thread it runs on, and clears (and logs) anything the
// Java side throws.
#pragma once

#include <jni.h>

#include "client/FileSyncExport.h"
#include "client/android/brannic_peer.h"
#include "client/android/jni_support.h"
#include "client/livelist/scroll_list.h"

namespace brannic::jni {

// InitializeCallback and VoidCallback: call(status).
FILESYNC_EXPORT BrannicPeer::StatusCallback StatusToJava(SharedGlobalRef callback, jmethodID call);
FILESYNC_EXPORT BrannicPeer::AccountCallback AccountToJava(SharedGlobalRef callback);
FILESYNC_EXPORT BrannicPeer::QueryAllCallback ItemQueryToJava(SharedGlobalRef callback);
FILESYNC_EXPORT BrannicPeer::OwnedResponseCallback OwnedItemQueryToJava(SharedGlobalRef callback);
FILESYNC_EXPORT BrannicPeer::MutateCallback MutateToJava(SharedGlobalRef callback);
FILESYNC_EXPORT BrannicPeer::ChangeObserver ListChangesToJava(SharedGlobalRef callback);
FILESYNC_EXPORT BrannicPeer::PollCallback PollToJava(SharedGlobalRef callback);
// Brannic_QueryPageCallback and QueryPage_QueryPageCallback: call(handle of a new page peer).
FILESYNC_EXPORT BrannicPeer::PageCallback QueryPageToJava(SharedGlobalRef callback, jmethodID call);

// Scroll lists.
FILESYNC_EXPORT ScrollList::CreatedCallback ScrollListCreatedToJava(SharedGlobalRef callback);
FILESYNC_EXPORT ScrollList::ChangeCallback ScrollListStatusToJava(SharedGlobalRef callback);
FILESYNC_EXPORT ScrollList::ResetCallback ScrollListResetToJava(SharedGlobalRef callback);
FILESYNC_EXPORT ScrollList::ItemCallback ScrollListItemToJava(SharedGlobalRef callback);
FILESYNC_EXPORT ScrollList::ItemCallback ScrollListLiveItemToJava(SharedGlobalRef callback);

}  // namespace brannic::jni
