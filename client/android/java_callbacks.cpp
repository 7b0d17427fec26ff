/*
 * Turns C++ completions into calls on Java callback objects. Each factory returns a closure that
 * keeps a shared global reference; when the closure runs, it goes through WithEnv to CallJava,
 * builds the Java arguments with the environment it is given, and calls one void method. Results
 * cross as plain numbers, as serialized bytes or strings whose local references are deleted after
 * the call, or as the handle of a new peer that Java must close. A closure returns only after the
 * Java method has, so it can pass on arguments it merely borrows.
 */
#include "client/android/java_callbacks.h"

#include "client/android/live_item_peer.h"
#include "client/android/method_ids.h"
#include "client/android/query_page_peer.h"
#include "client/android/scroll_list_peer.h"
#include "client/base/logging.h"
#include "client/sync/sync_engine.h"

namespace brannic::jni {
namespace {

constexpr char kLogPath[] = "client/android/java_callbacks";

// Runs `call` where Java may be called (see CallJava); a completion after the VM went away is
// dropped with a log.
template <typename Call>
void WithEnv(const SharedGlobalRef& callback, const char* what, Call&& call) {
  // Two forms of absence are tested: a null shared pointer, and a GlobalRef that is empty because
  // ShareGlobalRef was given a null object. Peers are made inside `call`, so none is created when
  // the callback is dropped here.
  if (callback == nullptr || !*callback) {
    BRANNIC_LOG(ERROR, "No Java callback object: %s dropped", what);
    return;
  }
  // Waits when handed to the call thread: the arguments are the completion's own.
  CallJava(
      what,
      [what, &call](JNIEnv* env) {
        // The argument wrappers inside `call` delete their local references before the exception
        // is cleared; JNI permits DeleteLocalRef while one is pending.
        call(env);
        ClearJavaException(env, what);
      },
      true);
}

// A byte array argument, deleted after the call.
class LocalBytes {
 public:
  LocalBytes(JNIEnv* env, const ::morrin::protobuf::MessageLite& message)
      : env_(env), array_(SerializeToJava(env, message)) {}
  // A thread that stays attached does not return to Java between callbacks, so nothing else would
  // free these references and they would pile up.
  ~LocalBytes() {
    if (array_ != nullptr) env_->DeleteLocalRef(array_);
  }
  jbyteArray get() const { return array_; }

 private:
  JNIEnv* env_;
  jbyteArray array_;
};

// Like LocalBytes, for a string argument; if the string cannot be made, Java receives null.
class LocalString {
 public:
  LocalString(JNIEnv* env, const std::string& text) : env_(env), text_(NewJavaString(env, text)) {}
  ~LocalString() {
    if (text_ != nullptr) env_->DeleteLocalRef(text_);
  }
  jstring get() const { return text_; }

 private:
  JNIEnv* env_;
  jstring text_;
};

}  // namespace

BrannicPeer::StatusCallback StatusToJava(SharedGlobalRef callback, jmethodID call) {
  return [callback = std::move(callback), call](Status status) {
    WithEnv(callback, "status callback", [&](JNIEnv* env) {
      // CallVoidMethod is variadic, so nothing converts the arguments to the Java signature: the
      // enum has to be cast to jint here, as 64-bit values are to jlong in other closures.
      env->CallVoidMethod(callback->get(), call, static_cast<jint>(status));
    });
  };
}

BrannicPeer::AccountCallback AccountToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](Status status, const fenwel::ds::Account& account) {
    WithEnv(callback, "GetAccountCallback", [&](JNIEnv* env) {
      LocalBytes bytes(env, account);
      env->CallVoidMethod(callback->get(), GetMethodIds().get_account_callback_call,
                          static_cast<jint>(status), bytes.get());
    });
  };
}

BrannicPeer::QueryAllCallback ItemQueryToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](const fenwel::ds::ItemQueryResponse& response) {
    WithEnv(callback, "ItemQueryCallback", [&](JNIEnv* env) {
      LocalBytes bytes(env, response);
      env->CallVoidMethod(callback->get(), GetMethodIds().item_query_callback_call, bytes.get());
    });
  };
}

BrannicPeer::OwnedResponseCallback OwnedItemQueryToJava(SharedGlobalRef callback) {
  BrannicPeer::QueryAllCallback borrowed = ItemQueryToJava(std::move(callback));
  return [borrowed = std::move(borrowed)](std::unique_ptr<fenwel::ds::ItemQueryResponse> response) {
    // A null response becomes an empty message, so Java still gets its call. The temporary lives
    // until `borrowed` returns, which is after the Java method has finished.
    borrowed(response ? *response : fenwel::ds::ItemQueryResponse());
  };
}

BrannicPeer::MutateCallback MutateToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](const fenwel::ds::MutateItemResponse& response) {
    WithEnv(callback, "MutateItemCallback", [&](JNIEnv* env) {
      LocalBytes bytes(env, response);
      env->CallVoidMethod(callback->get(), GetMethodIds().mutate_item_callback_call, bytes.get());
    });
  };
}

// A call uses up nothing in the closure, so it can run again with the same Java object for further
// changes.
BrannicPeer::ChangeObserver ListChangesToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](const fenwel::ds::ListChangesResponse& changes) {
    WithEnv(callback, "ListChangesCallback", [&](JNIEnv* env) {
      LocalBytes bytes(env, changes);
      env->CallVoidMethod(callback->get(), GetMethodIds().list_changes_callback_call, bytes.get());
    });
  };
}

// Only two numbers of the result cross, as an int and a long, so there is no local reference to
// free.
BrannicPeer::PollCallback PollToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](Status status, const PollResult& taken) {
    WithEnv(callback, "PollForChangesCallback", [&](JNIEnv* env) {
      env->CallVoidMethod(callback->get(), GetMethodIds().poll_for_changes_callback_call,
                          static_cast<jint>(status), static_cast<jint>(taken.fetched_change_count),
                          static_cast<jlong>(taken.largest_change_id));
    });
  };
}

// A null page still gets a peer, so the handle Java receives is not 0 and has to be closed too.
BrannicPeer::PageCallback QueryPageToJava(SharedGlobalRef callback, jmethodID call) {
  return [callback = std::move(callback), call](std::shared_ptr<QueryPage> page) {
    WithEnv(callback, "QueryPageCallback", [&](JNIEnv* env) {
      // Java owns the handle from the call on.
      auto* peer = new QueryPagePeer(std::move(page));
      env->CallVoidMethod(callback->get(), call, ToHandle(peer));
    });
  };
}

ScrollList::CreatedCallback ScrollListCreatedToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](Status status, const std::string& message, bool flag,
                                          std::shared_ptr<ScrollList> list) {
    WithEnv(callback, "ScrollList_OnCreatedCallback", [&](JNIEnv* env) {
      LocalString text(env, message);
      // The peer is made whatever `status` is, so Java has a handle to close even after a failed
      // creation.
      auto* peer = new ScrollListPeer(std::move(list));
      env->CallVoidMethod(callback->get(), GetMethodIds().scroll_list_on_created_callback_call,
                          static_cast<jint>(status), text.get(), flag ? JNI_TRUE : JNI_FALSE,
                          ToHandle(peer));
    });
  };
}

ScrollList::ChangeCallback ScrollListStatusToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](Status status, const std::string& message) {
    WithEnv(callback, "ScrollList_StatusCallback", [&](JNIEnv* env) {
      LocalString text(env, message);
      env->CallVoidMethod(callback->get(), GetMethodIds().scroll_list_status_callback_call,
                          static_cast<jint>(status), text.get());
    });
  };
}

ScrollList::ResetCallback ScrollListResetToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)] {
    WithEnv(callback, "ScrollList_OnResetCallback", [&](JNIEnv* env) {
      env->CallVoidMethod(callback->get(), GetMethodIds().scroll_list_on_reset_callback_call);
    });
  };
}

ScrollList::ItemCallback ScrollListItemToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](const fenwel::ds::Item& item, Status status) {
    WithEnv(callback, "ScrollList_ItemCallback", [&](JNIEnv* env) {
      LocalBytes bytes(env, item);
      env->CallVoidMethod(callback->get(), GetMethodIds().scroll_list_item_callback_call,
                          bytes.get(), static_cast<jint>(status));
    });
  };
}

ScrollList::ItemCallback ScrollListLiveItemToJava(SharedGlobalRef callback) {
  return [callback = std::move(callback)](const fenwel::ds::Item& item, Status status) {
    WithEnv(callback, "ScrollList_LiveItemCallback", [&](JNIEnv* env) {
      // Java gets a handle instead of bytes and reads single fields through the LiveItem natives;
      // LiveItemClose frees the peer. It is made for a failing status too.
      auto* peer = new LiveItemPeer(item);
      env->CallVoidMethod(callback->get(), GetMethodIds().scroll_list_live_item_callback_call,
                          ToHandle(peer), static_cast<jint>(status));
    });
  };
}

}  // namespace brannic::jni
