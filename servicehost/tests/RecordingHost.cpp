/*
 * Keeps the journal of host calls and makes the chosen call fail; the overrides in the header all
 * go through record().
 */
#include "servicehost/tests/RecordingHost.h"

#include <stdexcept>

#include "zxjni/Hybrid.h"
#include "zxjni/zxjni.h"

namespace plimo::services::android {

void RecordingHost::record(const std::string& call) {
  // Stored before the throw, so the failing step is the last entry.
  calls.push_back(call);
  if (call == throwAt) throw std::runtime_error("failed at " + call);
}

void RecordingHost::createWorldTrackerProvider(std::shared_ptr<const manifest::Manifest> given) {
  // Compares handles, not contents: an equal manifest in another object counts as "other".
  record(given == manifest() ? "createWorldTrackerProvider" : "createWorldTrackerProvider(other)");
}

void RecordingHost::setManifest(jobject javaManifest) {
  namespace jni = velkor::jni;
  JNIEnv* env = jni::Environment::current();
  jni::local_ref<jni::JClass> type = jni::getObjectClass(javaManifest);
  bool first = env->GetBooleanField(javaManifest, type->getField("first", "Z"));
  bool second = env->GetBooleanField(javaManifest, type->getField("second", "Z"));
  record(std::string("setManifest(") + (first ? "true" : "false") + ", " +
         (second ? "true" : "false") + ")");
}

}  // namespace plimo::services::android
