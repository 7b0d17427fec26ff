// The UI-control service on Android: the native peer of the Java UIControlServiceImpl. It
// opens the Java editor for the service's requests and fulfils the pending answer when Java
// reports the edited text. The answer is set on a Java thread while the frame thread asks for
// the next edit, so the pending promise has a lock; the service reaches the peer through a
// link the peer clears, after which no editor is opened.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <jni.h>

#include "effects-framework/AREngineServices/UIControlService.h"
#include "native/rivozorevoder/FxBridgeExport.h"
#include "native/rivozorevoder/services/JavaServicePeer.h"
#include "native/rivozorevoder/services/PeerLink.h"

namespace plimo::services::android {

// The edit Java has open: the promise its answer fulfils. Shared by the peer, which breaks it
// when it dies, and the service's requests, which run without the peer.
struct PendingTextEdit {
  std::mutex mutex;
  std::shared_ptr<std::promise<TextEditAnswer>> promise;  // Guarded by mutex.
};

class FXBRIDGE_EXPORT UIControlServiceAndroid : public JavaServicePeer<UIControlServiceAndroid> {
 public:
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/services/uicontrol/implementation/UIControlServiceImpl;";

  explicit UIControlServiceAndroid(jobject javaObject);
  // An open edit's promise breaks: the service then ends the edit with no new text.
  ~UIControlServiceAndroid() override;

  // "initHybrid" and "onTextEditComplete".
  static void registerNatives();

  std::shared_ptr<UIControlService> getService() const { return service_; }

  // Calls Java "enterTextEditMode" on the peer's Java object, on the calling thread; a Java
  // exception continues here and the pending promise stays for the next attempt. Requires: no
  // future of the pending promise was taken yet (the service asks again only after an answer).
  static std::future<TextEditAnswer> enterTextEditMode(jobject javaObject, PendingTextEdit& pending,
                                                       const std::string& text, bool edited,
                                                       float param1, float param2);
  // Fulfils the pending promise with the text and the line breaks; ignored when none is
  // pending. Throws java.lang.NullPointerException for a null array.
  void onTextEditComplete(const std::string& text, jintArray lineBreaks);

 private:
  std::shared_ptr<PeerLink<UIControlServiceAndroid>> link_;
  std::shared_ptr<UIControlService> service_;
  std::shared_ptr<PendingTextEdit> pending_;
};

}  // namespace plimo::services::android
