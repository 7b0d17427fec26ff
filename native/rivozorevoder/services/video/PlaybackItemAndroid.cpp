/*
 * Connects the engine's playback item with a Java player in both directions. Engine calls go from
 * VideoPlaybackItem through the peer link to static methods that make the JNI call. Java's frame
 * and error reports arrive at the native functions, which find the peer, copy its binding under
 * bindingMutex_ and write to the bound provider. The engine reads the result from that provider,
 * so a peer has to be bound before its reports have any effect.
 */
#include "native/rivozorevoder/services/video/PlaybackItemAndroid.h"

#include <array>
#include <utility>

#include "native/rivozorevoder/services/video/CachedVideoFile.h"
#include "native/rivozorevoder/services/video/ExternalVideoTexture.h"

namespace plimo::services::android {

namespace jni = velkor::jni;

namespace {

constexpr jsize kMatrixFloats = 16;
// Integer division drops the rest: 33366700 ns becomes 33 ms.
constexpr jlong kNanosPerMilli = 1000000;

void nativeNewVideoDataAvailable(JNIEnv* env, jobject self, jint textureName, jint target,
                                 jfloatArray matrix, jlong timestampNs) {
  jni::withPeer<PlaybackItemAndroid>(env, self, [&](PlaybackItemAndroid& peer) {
    peer.newVideoDataAvailable(textureName, target, matrix, timestampNs);
  });
}

void nativeVideoError(JNIEnv* env, jobject self) {
  jni::withPeer<PlaybackItemAndroid>(env, self,
                                     [](PlaybackItemAndroid& peer) { peer.videoError(); });
}

}  // namespace

PlaybackItemAndroid::PlaybackItemAndroid(jobject javaObject)
    : JavaServicePeer(javaObject), link_(std::make_shared<PeerLink<PlaybackItemAndroid>>(this)) {}

// Clearing the link before the members are destroyed keeps engine items, which may live longer,
// from reaching a dying peer.
PlaybackItemAndroid::~PlaybackItemAndroid() { link_->clear(); }

void PlaybackItemAndroid::registerNatives() {
  javaClass()->registerNatives({
      initHybridMethod(),
      jni::nativeMethod("newVideoDataAvailable", "(II[FJ)V",
                        reinterpret_cast<void*>(&nativeNewVideoDataAvailable)),
      jni::nativeMethod("videoError", "()V", reinterpret_cast<void*>(&nativeVideoError)),
  });
}

void PlaybackItemAndroid::bind(std::shared_ptr<VideoDataProviderAndroid> provider,
                               renderer::RenderContext* context) {
  // Provider and context change under one lock, so a frame report cannot pair the new provider
  // with the old context.
  std::lock_guard<std::mutex> lock(bindingMutex_);
  provider_ = std::move(provider);
  renderContext_ = context;
}

// Returns a shared pointer copy, so the provider stays alive for the caller even if the peer is
// bound again meanwhile.
std::shared_ptr<VideoDataProviderAndroid> PlaybackItemAndroid::boundProvider() {
  std::lock_guard<std::mutex> lock(bindingMutex_);
  return provider_;
}

void PlaybackItemAndroid::callVoid(jobject javaObject, jmethodID method) {
  jni::Environment::current()->CallVoidMethod(javaObject, method);
  // A pending Java exception must be dealt with before further JNI calls, so each call is followed
  // by this check.
  jni::throwPendingJniExceptionAsCppException();
}

void PlaybackItemAndroid::prepare(jobject javaObject) {
  // The static makes the lookup happen once, on the first call; the other methods here do the
  // same.
  static const jmethodID id = method("prepare", "()V");
  callVoid(javaObject, id);
}

void PlaybackItemAndroid::teardown(jobject javaObject) {
  static const jmethodID id = method("teardown", "()V");
  callVoid(javaObject, id);
}

void PlaybackItemAndroid::resume(jobject javaObject) {
  static const jmethodID id = method("resume", "()V");
  callVoid(javaObject, id);
}

void PlaybackItemAndroid::pause(jobject javaObject) {
  static const jmethodID id = method("pause", "()V");
  callVoid(javaObject, id);
}

void PlaybackItemAndroid::seek(jobject javaObject, int64_t position) {
  static const jmethodID id = method("seek", "(I)V");
  // Java's seek takes an int, so the upper half is cut off: 5000 stays 5000, but 4294967297 (2^32
  // + 1) arrives as 1.
  const auto low = static_cast<jint>(static_cast<uint32_t>(static_cast<uint64_t>(position)));
  jni::Environment::current()->CallVoidMethod(javaObject, id, low);
  jni::throwPendingJniExceptionAsCppException();
}

void PlaybackItemAndroid::setLooping(jobject javaObject, bool looping) {
  static const jmethodID id = method("setLooping", "(Z)V");
  jni::Environment::current()->CallVoidMethod(
      javaObject, id, static_cast<jboolean>(looping ? JNI_TRUE : JNI_FALSE));
  jni::throwPendingJniExceptionAsCppException();
}

int64_t PlaybackItemAndroid::getDuration(jobject javaObject) {
  static const jmethodID id = method("getDuration", "()I");
  const jint value = jni::Environment::current()->CallIntMethod(javaObject, id);
  // The value of a call that threw means nothing, so the check comes before it is used.
  jni::throwPendingJniExceptionAsCppException();
  return value;
}

int64_t PlaybackItemAndroid::getPosition(jobject javaObject) {
  static const jmethodID id = method("getPosition", "()I");
  const jint value = jni::Environment::current()->CallIntMethod(javaObject, id);
  jni::throwPendingJniExceptionAsCppException();
  return value;
}

void PlaybackItemAndroid::newVideoDataAvailable(jint textureName, jint target, jfloatArray matrix,
                                                jlong timestampNs) {
  // The binding is copied out so that the JNI work and the write to the provider run without
  // bindingMutex_; the copied pointer keeps the provider alive if a new binding replaces it.
  std::shared_ptr<VideoDataProviderAndroid> provider;
  renderer::RenderContext* context;
  {
    std::lock_guard<std::mutex> lock(bindingMutex_);
    provider = provider_;
    context = renderContext_;
  }
  if (!provider || context == nullptr || matrix == nullptr) return;
  JNIEnv* env = jni::Environment::current();
  // Reading 16 floats from a shorter array would raise a Java exception. From a longer array the
  // first 16 are used.
  if (env->GetArrayLength(matrix) < kMatrixFloats) return;
  std::array<float, kMatrixFloats> values;
  env->GetFloatArrayRegion(matrix, 0, kMatrixFloats, values.data());
  jni::throwPendingJniExceptionAsCppException();
  // Each report gets a new texture object, so a frame the engine is still drawing keeps its own
  // name and transform. All setters run before setVideoData publishes it.
  auto texture = ExternalVideoTexture::create(*context);
  texture->setTextureName(static_cast<GLuint>(textureName));
  texture->setTarget(static_cast<GLenum>(target));
  texture->setFrameTransform(values);
  provider->setVideoData(
      dataprovider::VideoFrame{std::move(texture), timestampNs / kNanosPerMilli});
}

void PlaybackItemAndroid::videoError() {
  std::shared_ptr<VideoDataProviderAndroid> provider;
  {
    std::lock_guard<std::mutex> lock(bindingMutex_);
    provider = provider_;
  }
  if (provider) {
    // The error replaces the last frame in the cell and stays until the next frame or prepare
    // overwrites it.
    provider->setVideoData(wemble::makeUnexpected(dataprovider::IVideoDataProvider::PlaybackError));
  }
}

VideoPlaybackItem::VideoPlaybackItem(jni::alias_ref<jni::JObject> javaItem,
                                     std::shared_ptr<PeerLink<PlaybackItemAndroid>> peer,
                                     std::shared_ptr<VideoDataProviderAndroid> provider,
                                     std::string path, std::string cacheFolder)
    : javaItem_(jni::make_global(javaItem)),
      peer_(std::move(peer)),
      provider_(std::move(provider)),
      path_(std::move(path)),
      cacheFolder_(std::move(cacheFolder)) {}

VideoPlaybackItem::~VideoPlaybackItem() { removeFile(); }

void VideoPlaybackItem::removeFile() {
  if (path_.empty()) return;
  removeCachedVideoFile(cacheFolder_, path_);
  // Emptying the path makes removal a single attempt: after teardown the destructor's call returns
  // at once, even if the file was not deleted.
  path_.clear();
}

namespace {
// The two helpers differ in what they do when the Java object is gone: this one does nothing,
// while ask returns 0.
template <class Use>
void forward(PeerLink<PlaybackItemAndroid>& link, Use&& use) {
  link.withJavaObject(std::forward<Use>(use), [] {});
}
template <class Use>
int64_t ask(PeerLink<PlaybackItemAndroid>& link, Use&& use) {
  return link.withJavaObject(std::forward<Use>(use), [] { return int64_t{0}; });
}
}  // namespace

void VideoPlaybackItem::prepare() {
  forward(*peer_, &PlaybackItemAndroid::prepare);
  // The reset goes to the provider the peer is bound to now, which is not provider_ if the Java
  // item has since been bound for a newer item. It is skipped when the peer is gone.
  std::shared_ptr<VideoDataProviderAndroid> provider =
      peer_->readPeer([](PlaybackItemAndroid& peer) { return peer.boundProvider(); },
                      [] { return std::shared_ptr<VideoDataProviderAndroid>(); });
  if (provider)
    provider->setVideoData(wemble::makeUnexpected(dataprovider::IVideoDataProvider::NotReady));
}
void VideoPlaybackItem::teardown() {
  // Java's call comes first, so the file is still there while the player shuts down. If an
  // exception leaves the call, the path stays set and the destructor removes the file.
  forward(*peer_, &PlaybackItemAndroid::teardown);
  removeFile();
}
void VideoPlaybackItem::resume() { forward(*peer_, &PlaybackItemAndroid::resume); }
void VideoPlaybackItem::pause() { forward(*peer_, &PlaybackItemAndroid::pause); }
void VideoPlaybackItem::seek(int64_t position) {
  forward(*peer_, [position](jobject object) { PlaybackItemAndroid::seek(object, position); });
}
void VideoPlaybackItem::setLooping(bool looping) {
  forward(*peer_, [looping](jobject object) { PlaybackItemAndroid::setLooping(object, looping); });
}
int64_t VideoPlaybackItem::getDuration() { return ask(*peer_, &PlaybackItemAndroid::getDuration); }
int64_t VideoPlaybackItem::getPosition() { return ask(*peer_, &PlaybackItemAndroid::getPosition); }
std::shared_ptr<dataprovider::IVideoDataProvider> VideoPlaybackItem::getVideoDataProvider() {
  // Stays the provider this item was built with, whatever the peer is bound to later.
  return provider_;
}

}  // namespace plimo::services::android
