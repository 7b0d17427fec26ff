/*
 * Keeps, for one Java host object, the native side of the data providers and platform services
 * that Java makes for an effect. A create asks Java through createKept and a destroy goes through
 * destroyKept; both record themselves in keptJavaObjects_ under membersMutex_, using the address
 * of a member field as the key. Since the lock is dropped while Java runs, each call checks
 * afterwards whether it is still the newest change before it touches the member. Getters hand out
 * shared copies taken under the lock, except the capture event service, which is read and written
 * atomically. Asset and HTTP services are made by their getters on first use instead of by a
 * create.
 */
#include "native/rivozorevoder/EffectServiceHostMain.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <omnil/SoftError.h>

#include "native/rivozorevoder/DataProviders/FaceTracker/Android/FaceTrackerDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Motion/MotionDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/OpticalFlow/OpticalFlowProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Segmentation/SegmentationDataProviderAndroid.h"
#include "native/rivozorevoder/DataProviders/Speed/SpeedDataProviderAndroid.h"
#include "native/rivozorevoder/JavaServiceCalls.h"
#include "native/rivozorevoder/services/asset/AssetServiceAndroid.h"
#include "native/rivozorevoder/services/audio/AudioServiceAndroid.h"
#include "native/rivozorevoder/services/camerashare/CameraShareServiceAndroid.h"
#include "native/rivozorevoder/services/captureevent/CaptureEventServiceAndroid.h"
#include "native/rivozorevoder/services/date/DateServiceAndroid.h"
#include "native/rivozorevoder/services/identity/IdentityServiceAndroid.h"
#include "native/rivozorevoder/services/instruction/InstructionServiceAndroid.h"
#include "native/rivozorevoder/services/intereffectlinking/InterEffectLinkingServiceAndroid.h"
#include "native/rivozorevoder/services/live/LiveStreamingServiceAndroid.h"
#include "native/rivozorevoder/services/locale/LocaleServiceAndroid.h"
#include "native/rivozorevoder/services/location/LocationServiceAndroid.h"
#include "native/rivozorevoder/services/music/MusicServiceAndroid.h"
#include "native/rivozorevoder/services/networking/HTTPClientServiceAndroid.h"
#include "native/rivozorevoder/services/touch/TouchServiceAndroid.h"
#include "native/rivozorevoder/services/uicontrol/UIControlServiceAndroid.h"
#include "native/rivozorevoder/services/video/VideoServiceAndroid.h"
#include "native/rivozorevoder/services/weather/WeatherServiceAndroid.h"
#include "zxjni/Hybrid.h"

namespace plimo::services::android {
namespace {

namespace jni = velkor::jni;

jclass javaHostClass() { return jni::cachedJavaClass<EffectServiceHostMain>().get(); }

// The Java object of a service without a native peer (Service names its Java interface), or
// null for a null answer.
template <class Service>
jni::local_ref<jni::JObject> askJavaForPlainService(jobject javaHost, const char* method,
                                                    CachedMethod& cache) {
  // Service only supplies the return type of the lookup; the method itself is looked up on the
  // host's Java class, and the id goes through the caller's cache.
  jmethodID id =
      cache.get([&] { return jni::getMethodReturningObject<Service>(javaHostClass(), method); });
  return callJavaCreate(javaHost, id);
}

// Whether a Java answer carries a peer with a link (JavaPeer of a linked peer class).
template <class Answer, class = void>
struct HasLinkedPeer : std::false_type {};
// Chosen when `answer.peer->link()` compiles for the answer type. A struct without a `peer` field,
// such as the ones the motion and identity creates return, falls back to the false case instead of
// failing to build.
template <class Answer>
struct HasLinkedPeer<Answer, std::void_t<decltype(std::declval<const Answer&>().peer->link())>>
    : std::true_type {};

// How the host learns that Java let go of the peer a member was built from: through the
// peer's link. An answer with no linked peer gives nothing to ask.
template <class Answer>
std::function<bool()> livenessOf(const Answer& answer) {
  // The test must be `if constexpr`: for an answer type without a linked peer the inner line would
  // not compile. The link is captured by value, so the check still works after the answer itself
  // is gone.
  if constexpr (HasLinkedPeer<Answer>::value) {
    if (answer.peer != nullptr) return [link = answer.peer->link()] { return link->alive(); };
  }
  // An empty function means "cannot tell", which KeptJavaObjects::alive reads as alive.
  return {};
}

// Every create and destroy of the host goes through these, so that no service forgets its
// guard, its kept Java object or the changes that meet it: a create does nothing while its
// service is held, a destroy nothing while it is not. Java is called with no native lock held
// (Java may be waiting, in a synchronized method or for a thread it posted to, for a thread that
// is in another call); the guards, `store` and `release` run under the members lock and call no
// Java. Each runs its own Java only, on its caller's thread, and decides what to do with what
// it finds when its Java returns (KeptJavaObjects). A Java throw leaves the members as they
// were, except what a destroy released before it, and leaves to the caller.

// Tells Java to destroy each of `parked`, one call each; those a throw left untold are parked
// again. The caller counts the member as destroyed in Java meanwhile, and ends `parked` after
// the lock.
void tellParked(std::mutex& members, KeptJavaObjects& kept, const void* member, jobject javaHost,
                const char* method, CachedMethod& cache,
                const KeptJavaObjects::ParkedList& parked) {
  // The Java call names no object, only the host and the method, so what counts is the number of
  // calls: one for each parked answer.
  for (size_t each = 0; each < parked.size(); ++each) {
    try {
      tellJavaToDestroy(javaHost, javaHostClass(), method, cache);
    } catch (...) {
      // The answer whose call threw counts as told and is not parked again. With three parked and
      // a throw at index 1, the list starts at begin + 2, so only the third one goes back.
      KeptJavaObjects::ParkedList untold(parked.begin() + static_cast<std::ptrdiff_t>(each) + 1,
                                         parked.end());
      std::lock_guard<std::mutex> lock(members);
      kept.restore(member, std::move(untold));
      throw;
    }
  }
}

// A member counts as held while `held` says so and the peer it was built from is alive; a
// held one is kept as it is, or given to `reuse`, with no lock held. Otherwise the create takes
// an answer an overtaken create parked, when it was made with the same `args`, or asks Java
// itself, also while another call's create of the member is in Java (that one's answer,
// overtaken, is parked when it comes). Its answer is stored when its call is still the last to
// change the member and no destroy of the member was in Java meanwhile; else it is parked (and
// a doubtful one asked for once more, see KeptJavaObjects). Parked answers no prepare may take wait
// for the next destroy: a prepare tells Java of no destroy its manifest does not ask for (a host
// may post its releases to the thread a prepare runs on, and wait).
template <class Held, class Ask, class Store, class Reuse>
void createKept(std::mutex& members, KeptJavaObjects& kept, const void* member,
                const CreateArgs& args, Held held, Ask ask, Store store, Reuse reuse) {
  // Read once for the whole create, so that the check after Java returns compares the same number
  // that was recorded before Java was called.
  const uint64_t order = EffectServiceHostAndroid::serviceCallOrder();
  // What a parked answer holds ends after the lock (it may hold the last keep of a peer).
  std::shared_ptr<void> gone;
  // Set when a parked answer can be used; calling it stores that answer in the member without
  // asking Java.
  std::function<void()> adopted;
  bool keep = false;
  uint64_t create = 0;
  {
    std::lock_guard<std::mutex> lock(members);
    // An out-of-date create stops here. If a destroy of order 7 is already recorded, a create of
    // order 5 that gets the lock later changes nothing and asks Java nothing.
    if (!kept.begin(member, order, true, EffectServiceHostAndroid::callManifest())) return;
    // All three must hold: the member is set, its peer is not known to be dead, and no destroy
    // that tells Java first is working on this very store. Failing the last, the member is still
    // set but is about to be released.
    keep = held() && kept.alive(member) && !kept.destroying(member);
    if (!keep) adopted = kept.takeParked(member, args, gone);
    if (adopted) {
      // Runs under the lock because it writes both the member and the maps of `kept`.
      adopted();
    } else if (!keep) {
      // Registered before the lock is dropped. A destroy that starts while this create is in Java
      // finds the entry and marks it doubtful; registered later, the create could store an object
      // that Java has just released.
      create = kept.beginCreate(member);
    }
  }
  // Ended here and not at the end of the scope, so that dead peers do not stay around for the
  // whole Java call below.
  gone.reset();
  if (adopted) return;
  if (keep) {
    // The lock must be free by now: the `reuse` steps of the instruction and linking services take
    // it themselves through copyUnder, and std::mutex cannot be locked twice by one thread.
    reuse();
    return;
  }
  // A doubtful answer is asked for once more when no destroy of the member is in Java by the
  // time it comes: Java's state of the member is settled, and the call still asks for its own
  // change.
  for (bool askedAgain = false;; askedAgain = true) {
    // Called on the spot so that `answer` can be initialised straight from `ask` while a throw
    // still passes through the clean-up in the catch block.
    auto answer = [&] {
      try {
        return ask();
      } catch (...) {
        std::lock_guard<std::mutex> lock(members);
        // The create has left Java by throwing, so its entry must go; each beginCreate is matched
        // by one endCreate on every path.
        kept.endCreate(member, create);
        throw;
      }
    }();
    // Declared after `answer`, so it is destroyed first: the references the answer still holds end
    // with the lock already released.
    std::lock_guard<std::mutex> lock(members);
    // True when a destroy of the member was in Java as this create began or started before it came
    // back.
    const bool doubtful = kept.endCreate(member, create);
    const bool last = kept.lastAsksAt(member, order);
    if (!doubtful && last) {
      // A null answer is stored too: most store steps then clear the member, so its held test
      // fails and the next create asks Java again.
      store(answer);
      // Comes after the store and under the same lock, so that the member, its Java object and its
      // store number change together.
      kept.keep(member, answer.object, livenessOf(answer));
    } else if (answer.object) {
      // Fed nothing and handed to nobody until a later prepare may take it; told to Java by the
      // next destroy.
      auto taken = std::make_shared<decltype(answer)>(std::move(answer));
      auto parked = std::make_shared<KeptJavaObjects::Parked>();
      // A JNI local reference is valid only on its own thread and until the native call returns,
      // while a parked answer may be taken or told by another thread later. Hence the global one.
      parked->object = jni::make_global(taken->object);
      parked->alive = livenessOf(*taken);
      // std::function needs a target it can copy, so the answer sits behind a shared pointer. The
      // copy of `store` runs only if a later create adopts the answer.
      parked->store = [store, taken] { store(*taken); };
      parked->args = args.args;
      // A doubtful object may be one that a destroy in Java has just released, so no create may
      // adopt it. The same goes for members that want a fresh answer every time, such as motion
      // and speed.
      parked->takeable = !doubtful && !args.askedEveryPrepare;
      kept.park(member, std::move(parked));
      // Only the kept global reference outlives the call.
      taken->object.reset();
    }
    // The loop runs at most twice. It ends after a clear answer, after a newer change to the
    // member, after the second try, or while a destroy is still in Java, since a new answer would
    // be doubtful again.
    if (askedAgain || !doubtful || !last || kept.destroyInJava(member)) return;
    // Still under the lock that made the check above, so no destroy can slip in between the check
    // and the registration of the second try.
    create = kept.beginCreate(member);
  }
}

template <class Held, class Ask, class Store>
void createKept(std::mutex& members, KeptJavaObjects& kept, const void* member,
                const CreateArgs& args, Held held, Ask ask, Store store) {
  // With an empty `reuse`, a create that finds its member held leaves it exactly as it is.
  createKept(members, kept, member, args, held, ask, store, [] {});
}

// When a destroy tells Java: before the members are released (they stay when Java throws) or
// after.
enum class TellJava { kFirst, kLast };

// `release` hands back what it took from the members, which ends after the lock. A destroy
// tells Java once for what it finds held and once for each answer parked; one that finds a
// create in Java leaves its answer to be parked; one that tells Java first releases after it
// only what it told Java about (a later create may have stored a new one meanwhile). Creates
// of the member that meet it in Java are doubtful.
template <class Held, class Release>
void destroyKept(std::mutex& members, KeptJavaObjects& kept, const void* member, Held held,
                 TellJava when, jobject javaHost, const char* method, CachedMethod& cache,
                 Release release) {
  // `released` and `parked` are declared outside the locked blocks because ending what they hold
  // can run destructors, which should not happen under the members lock.
  const uint64_t order = EffectServiceHostAndroid::serviceCallOrder();
  KeptJavaObjects::ParkedList parked;
  std::shared_ptr<void> released;
  bool tellHeld = false;
  bool first = false;
  // The store number Java is told about. It tells one stored answer of the member from the next,
  // which the address alone cannot.
  uint64_t told = 0;
  {
    std::lock_guard<std::mutex> lock(members);
    // Recorded without a manifest, so lastManifest gives null until a later create is recorded.
    if (!kept.begin(member, order, false, nullptr)) return;
    // Takes every parked answer, whatever its arguments and whether or not a create could adopt
    // it: Java made each of them and has to hear of each.
    parked = kept.takeAllParked(member);
    // If another destroy is already telling Java about this same store, this one does not tell it
    // a second time and deals only with the parked answers.
    if (held() && !kept.destroying(member)) {
      tellHeld = true;
      if (when == TellJava::kLast) {
        // From here on getters return null, although Java has not been told yet. A later throw
        // from Java does not bring the member back.
        released = release();
        kept.drop(member);
      } else {
        first = true;
        told = kept.stored(member);
        // The member stays set while Java works. The mark keeps a second destroy from telling Java
        // again and a create from treating the member as usable.
        kept.setDestroying(member, told, true);
      }
    }
    // Done under the same lock as the checks above. From here on, creates of this member that are
    // in Java count as doubtful, and none may adopt a parked answer until endDestroy.
    if (tellHeld || !parked.empty()) kept.beginDestroy(member);
  }
  // For kLast, the native object ends here, with no lock held and before Java hears of it.
  released.reset();
  if (!tellHeld && parked.empty()) return;
  try {
    if (tellHeld) tellJavaToDestroy(javaHost, javaHostClass(), method, cache);
  } catch (...) {
    // Undoes the bookkeeping after a throw: the mark goes, so a later destroy can tell Java again,
    // the parked answers return to their list, and the destroy no longer counts as being in Java.
    std::lock_guard<std::mutex> lock(members);
    if (first) kept.setDestroying(member, told, false);
    kept.restore(member, std::move(parked));
    kept.endDestroy(member);
    throw;
  }
  std::exception_ptr failure;
  try {
    tellParked(members, kept, member, javaHost, method, cache, parked);
  } catch (...) {
    // Held back and not thrown yet: Java has already been told of the held object, so the steps
    // below must still run, or the destroy count would stay raised and a kFirst member would stay
    // set.
    failure = std::current_exception();
  }
  // Ends this list's share of the answers with no lock held. Those that tellParked put back have
  // their own share and live on.
  parked.clear();
  {
    std::lock_guard<std::mutex> lock(members);
    kept.endDestroy(member);
    if (first) {
      kept.setDestroying(member, told, false);
      // Releases only the store Java was told about; if the number has moved on, the member holds
      // something else and is left alone.
      if (kept.stored(member) == told) {
        released = release();
        kept.drop(member);
      }
    }
  }
  // Matters for kFirst, whose member was taken in the block above.
  released.reset();
  if (failure) std::rethrow_exception(failure);
}

// The destroy of a service whose only member is `member`.
template <class Member>
void destroyMember(std::mutex& members, KeptJavaObjects& kept, TellJava when, jobject javaHost,
                   const char* method, CachedMethod& cache, Member& member) {
  // The address serves twice: as the key into `kept` and as the way the closures below reach the
  // member.
  Member* const held = &member;
  destroyKept(
      members, kept, held, [held] { return static_cast<bool>(*held); }, when, javaHost, method,
      cache,
      [held] {
        // A shared_ptr<void> made from a typed one keeps the original deleter, so the right
        // destructor runs when destroyKept lets it go.
        std::shared_ptr<void> released = std::move(*held);
        held->reset();
        return released;
      });
}

// The ask step of a service whose Java object has a peer of type Peer (null for a null answer).
template <class Interface, class Peer>
auto peerFromJava(jobject javaHost, const char* method, CachedMethod& cache) {
  // `cache` is captured by reference and must outlive the ask step; the callers pass a member of
  // the host or a function static.
  return [javaHost, method, &cache] {
    return askJavaForPeer<Interface, Peer>(javaHost, javaHostClass(), method, cache);
  };
}

// The peer behind the link, kept for the caller; null without a link or once freed.
template <class Consumer, class Peer>
std::shared_ptr<Consumer> keptPeerOf(std::mutex& members,
                                     const std::shared_ptr<PeerLink<Peer>>& member) {
  // The link is copied under the lock and used outside it, so a destroy can clear the member at
  // any time without disturbing this caller.
  std::shared_ptr<PeerLink<Peer>> link;
  {
    std::lock_guard<std::mutex> lock(members);
    link = member;
  }
  if (!link) return nullptr;
  return link->keep();
}

// Carries nothing but a descriptor. It gives the Java type that the host's create method returns,
// so that the method can be looked up by signature; no C++ object of it is made here. The four
// structs below work the same way.
struct FaceTrackerDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/facetracker/interfaces/"
      "FaceTrackerDataProvider;";
};

struct MotionDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/motion/interfaces/MotionDataProvider;";
};
struct SpeedDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/speed/interfaces/SpeedDataProvider;";
};
struct OpticalFlowProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/opticalflow/interfaces/"
      "OpticalFlowProvider;";
};
struct SegmentationDataProviderInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor =
      "Lcom/velkor/lensway/rivozorevoder/dataproviders/segmentation/interfaces/"
      "SegmentationDataProvider;";
};

jobject initHybrid(JNIEnv* env, jobject self) {
  return jni::runNative(env, [&]() -> jobject {
    // The host is owned by the unique_ptr until it moves into the hybrid data that goes back to
    // Java; a throw before that frees it.
    auto host = std::make_unique<EffectServiceHostMain>(self);
    return jni::createHybridData(std::move(host)).release();
  });
}

void stopEffectNative(JNIEnv* env, jobject self) {
  jni::withPeer<EffectServiceHostMain>(env, self,
                                       [](EffectServiceHostMain& host) { host.stopEffect(); });
}

}  // namespace

// `javaHost` comes in as a borrowed reference, which alias_ref does not own. The global reference
// made from it stays valid after the native call that built the host has returned, and on other
// threads.
EffectServiceHostMain::EffectServiceHostMain(jobject javaHost)
    : javaHost_(jni::make_global(jni::alias_ref<jni::JObject>(javaHost))) {}

// Releases the members in a fixed order: services first, then providers, the links, the kept Java
// objects, and last the reference to the Java host. It takes no lock, so no other call on the host
// may still be running, and it tells Java of no destroy.
EffectServiceHostMain::~EffectServiceHostMain() {
  dateService_.reset();
  uiControlService_.reset();
  interEffectLinkingService_.reset();
  instructionService_.reset();
  liveStreamingService_.reset();
  videoService_.reset();
  audioService_.reset();
  identityService_.reset();
  weatherService_.reset();
  musicService_.reset();
  locationService_.reset();
  localeService_.reset();
  deepLinkTextureService_.reset();
  cameraShareService_.reset();
  assetService_.reset();
  httpClientService_.reset();
  // Written atomically to match the getters, which load this member without the lock.
  std::atomic_store(&captureEventService_, std::shared_ptr<services::ICaptureEventService>());
  touchService_.reset();
  speedDataProvider_.reset();
  segmentationDataProvider_.reset();
  opticalFlowProvider_.reset();
  motionDataProvider_.reset();
  // The two forwarders hold their own references to services reset above, so those services can
  // end only here at the earliest.
  instructionManifest_.setService(nullptr, nullptr, 0);
  interEffectLinkingManifest_.setService(nullptr, nullptr, 0);
  faceTrackerLink_.reset();
  opticalFlowLink_.reset();
  segmentationLink_.reset();
  keptJavaObjects_.clear();
  javaHost_.reset();
}

// Records the newest change of a member, or refuses one that is older. With 7 recorded, 5 is
// refused, while 7 and 8 are taken; equal numbers pass because one service call may change the
// same member more than once.
bool KeptJavaObjects::begin(const void* member, uint64_t order, bool create,
                            std::shared_ptr<const manifest::Manifest> manifest) {
  Change& last = last_[member];
  if (order < last.order) return false;
  last = Change{order, create, std::move(manifest)};
  return true;
}

// True while the create of that order is still the newest change. A destroy fails the test even
// when it has the same order, and a member with no record passes.
bool KeptJavaObjects::lastAsksAt(const void* member, uint64_t order) const {
  const auto it = last_.find(member);
  return it == last_.end() || (it->second.create && it->second.order == order);
}

uint64_t KeptJavaObjects::lastOrder(const void* member) const {
  const auto it = last_.find(member);
  return it == last_.end() ? 0 : it->second.order;
}

std::shared_ptr<const manifest::Manifest> KeptJavaObjects::lastManifest(const void* member) const {
  const auto it = last_.find(member);
  return it == last_.end() ? nullptr : it->second.manifest;
}

// The number comes from one counter for all members, so no two creates share one. The value stored
// under it is the doubt: set at once if a destroy of the member is already in Java, otherwise left
// for beginDestroy to set.
uint64_t KeptJavaObjects::beginCreate(const void* member) {
  InJava& inJava = inJava_[member];
  inJava.creates[++creates_] = inJava.destroys > 0;
  return creates_;
}

// Removes the create's entry and returns its doubt. An unknown number, for instance after clear,
// counts as not doubtful.
bool KeptJavaObjects::endCreate(const void* member, uint64_t create) {
  InJava& inJava = inJava_[member];
  const auto it = inJava.creates.find(create);
  const bool doubtful = it != inJava.creates.end() && it->second;
  if (it != inJava.creates.end()) inJava.creates.erase(it);
  return doubtful;
}

// Creates already in Java are marked here, and later ones by beginCreate, so together they cover
// each overlap. If creates 4 and 5 are in Java when a destroy starts, both come back doubtful.
void KeptJavaObjects::beginDestroy(const void* member) {
  InJava& inJava = inJava_[member];
  ++inJava.destroys;
  for (auto& create : inJava.creates) create.second = true;
}

// Must match one beginDestroy. Two destroys of a member may overlap, and destroyInJava stays true
// until both have ended.
void KeptJavaObjects::endDestroy(const void* member) { --inJava_[member].destroys; }

bool KeptJavaObjects::destroyInJava(const void* member) const {
  const auto it = inJava_.find(member);
  return it != inJava_.end() && it->second.destroys > 0;
}

// Looks for the pair of member and current store number, so a mark left on an earlier store does
// not affect a newer one.
bool KeptJavaObjects::destroying(const void* member) const {
  return destroying_.count({member, stored(member)}) != 0;
}

void KeptJavaObjects::setDestroying(const void* member, uint64_t stored, bool destroying) {
  // insert and erase return different types, so both are cast to void to make the conditional
  // expression valid.
  destroying ? static_cast<void>(destroying_.insert({member, stored}))
             : static_cast<void>(destroying_.erase({member, stored}));
}

// Zero means that nothing has been stored for the member yet; the first store makes it 1.
uint64_t KeptJavaObjects::stored(const void* member) const {
  const auto it = stored_.find(member);
  return it == stored_.end() ? 0 : it->second;
}

// Added at the end, which keeps each list in order of age with the newest last; takeParked and
// restore rely on that.
void KeptJavaObjects::park(const void* member, std::shared_ptr<Parked> parked) {
  parked_[member].push_back(std::move(parked));
}

// Looks for the newest parked answer a create may adopt and returns the step that stores it, or an
// empty function. Dead answers met on the way are handed out through `gone`. Call it under the
// members lock and run the returned step under the same lock.
std::function<void()> KeptJavaObjects::takeParked(const void* member, const CreateArgs& args,
                                                  std::shared_ptr<void>& gone) {
  // While a destroy of the member is in Java, Java may be releasing any object of it.
  if (args.askedEveryPrepare || destroyInJava(member)) return {};
  const auto it = parked_.find(member);
  if (it == parked_.end()) return {};
  ParkedList& list = it->second;
  std::shared_ptr<Parked> taken;
  auto dead = std::make_shared<ParkedList>();
  // Walks from newest to oldest, stepping back before each look. After an erase, `each` is the
  // element behind the gap, so the next step back lands on the right one: in [a, b, c] with c
  // dead, erase gives end and the step gives b.
  for (auto each = list.end(); each != list.begin();) {
    --each;
    // Answers passed over here stay parked for a later create or destroy.
    if (!(*each)->takeable || (*each)->args != args.args) continue;
    // An answer without a liveness check counts as usable.
    if ((*each)->alive && !(*each)->alive()) {
      // Java let go of its peer: nothing to tell Java of.
      dead->push_back(std::move(*each));
      each = list.erase(each);
      continue;
    }
    taken = std::move(*each);
    list.erase(each);
    break;
  }
  // `it` and `list` must not be used after this line.
  if (list.empty()) parked_.erase(it);
  // Dead answers may hold the last reference to what was built from them, so the caller ends them
  // once the lock is released.
  if (!dead->empty()) gone = dead;
  if (!taken) return {};
  // Stored by the caller now, under the lock: the Java object is the member's from here on.
  return [this, member, taken] {
    // Puts the native part into the member first, then the Java object into the map, and raises
    // the store number just as keep does, so an adopted answer looks the same as one fresh from
    // Java.
    taken->store();
    objects_[member] = Kept{std::move(taken->object), std::move(taken->alive)};
    ++stored_[member];
  };
}

KeptJavaObjects::ParkedList KeptJavaObjects::takeAllParked(const void* member) {
  const auto it = parked_.find(member);
  if (it == parked_.end()) return {};
  ParkedList taken = std::move(it->second);
  parked_.erase(it);
  return taken;
}

// Puts the answers back at the front: they are older than any parked since they were taken, so the
// newest stays last.
void KeptJavaObjects::restore(const void* member, ParkedList parked) {
  // Without this check, operator[] would leave an empty list in the map.
  if (parked.empty()) return;
  ParkedList& list = parked_[member];
  list.insert(list.begin(), std::make_move_iterator(parked.begin()),
              std::make_move_iterator(parked.end()));
}

// Forgets everything recorded about the members but leaves the counter behind create numbers
// running, so an old number cannot match a new create.
void KeptJavaObjects::clear() {
  objects_.clear();
  parked_.clear();
  last_.clear();
  stored_.clear();
  inJava_.clear();
  destroying_.clear();
}

void KeptJavaObjects::keep(const void* member, jni::alias_ref<jni::JObject> object,
                           std::function<bool()> alive) {
  // Raised for a null answer as well: the member has changed, so marks and numbers from before
  // must no longer match it.
  ++stored_[member];
  if (!object) {
    // With no entry the member reads as alive, which does no harm, since the creates also ask
    // whether the member is set.
    objects_.erase(member);
    return;
  }
  objects_[member] = Kept{jni::make_global(object), std::move(alive)};
}

// Only a liveness check that answers no makes a member dead. No kept object, or one without a
// check, counts as alive; whether the member is set at all is a separate question that the callers
// ask.
bool KeptJavaObjects::alive(const void* member) const {
  const auto it = objects_.find(member);
  return it == objects_.end() || !it->second.alive || it->second.alive();
}

// Takes no lock itself. The create and destroy steps call it with the members lock already held,
// and locking again would hang.
template <class Service>
void ManifestForwarder<Service>::setService(
    std::shared_ptr<Service> service, const std::shared_ptr<const manifest::Manifest>& manifest,
    uint64_t order) {
  service_ = std::move(service);
  // Remembered so that onManifest can turn away a manifest from a call older than the one that set
  // the service.
  order_ = order;
  // A service created after its effect's manifest arrived gets it here and need not wait for the
  // next one.
  if (service_ && manifest) service_->setManifest(*manifest);
}

template <class Service>
void ManifestForwarder<Service>::onManifest(const manifest::Manifest& manifest) {
  const uint64_t order = EffectServiceHostAndroid::serviceCallOrder();
  std::lock_guard<std::mutex> lock(membersMutex_);
  // With a service set at order 7, a manifest that belongs to call 5 is dropped, while one from
  // call 7 or later goes through.
  if (!service_ || order < order_) return;
  order_ = order;
  // Runs with the mutex held, so the service must not call back into anything that locks it. In
  // return, the service cannot be swapped out halfway through.
  service_->setManifest(manifest);
}

void EffectServiceHostMain::registerNatives() {
  // Static, because the registration table below holds bare pointers into these strings. The
  // const_casts are there because JNI declares the fields of JNINativeMethod as plain char*.
  static const std::string initDescriptor =
      jni::methodDescriptor({}, jni::detail::HybridData::kJavaDescriptor);
  static const std::string stopDescriptor = jni::methodDescriptor({}, "V");
  jni::cachedJavaClass<EffectServiceHostMain>()->registerNatives(
      {{const_cast<char*>("initHybrid"), const_cast<char*>(initDescriptor.c_str()),
        reinterpret_cast<void*>(&initHybrid)},
       {const_cast<char*>("stopEffect"), const_cast<char*>(stopDescriptor.c_str()),
        reinterpret_cast<void*>(&stopEffectNative)}});
  EffectServiceHostAndroid::registerNatives();
}

void EffectServiceHostMain::createFaceTrackerDataProvider() {
  using Peer = dataprovider::android::FaceTrackerDataProviderAndroid;
  // The key and the held test are both the link, since the host keeps no face tracker provider;
  // its getter reads it through the link each time.
  createKept(
      membersMutex_, keptJavaObjects_, &faceTrackerLink_, CreateArgs{},
      [&] { return faceTrackerLink_ != nullptr; },
      peerFromJava<FaceTrackerDataProviderInterface, Peer>(
          javaHost_.get(), "createFaceTrackerDataProvider", createFaceTrackerMethod_),
      [&](const JavaPeer<Peer>& answer) {
        faceTrackerLink_ = answer.peer == nullptr ? nullptr : answer.peer->link();
      });
}

void EffectServiceHostMain::destroyFaceTrackerDataProvider() {
  destroyKept(
      membersMutex_, keptJavaObjects_, &faceTrackerLink_,
      [&] { return faceTrackerLink_ != nullptr; }, TellJava::kLast, javaHost_.get(),
      "destroyFaceTrackerDataProvider", destroyFaceTrackerMethod_,
      [&] {
        faceTrackerLink_.reset();
        // Nothing has to end after the lock here: the link is all this member had.
        return std::shared_ptr<void>();
      });
}

void EffectServiceHostMain::createMotionDataProvider() {
  using Peer = motion::android::MotionDataProviderAndroid;
  // Java is asked every time; the provider followed is that of the object Java answers. Its
  // matrix is reset with no lock held, after the provider is taken.
  createKept(
      membersMutex_, keptJavaObjects_, &motionDataProvider_, CreateArgs{0, true},
      [] { return false; },
      [&] {
        JavaPeer<Peer> answer = askJavaForPeer<MotionDataProviderInterface, Peer>(
            javaHost_.get(), javaHostClass(), "createMotionDataProvider", createMotionMethod_);
        // Carries only what the store needs. It has no `peer`, so no liveness check is made for
        // this member.
        struct {
          jni::local_ref<jni::JObject> object;
          std::shared_ptr<dataprovider::IMotionDataProvider> provider;
        } taken{std::move(answer.object), nullptr};
        if (answer.peer != nullptr) {
          taken.provider = answer.peer->getDataProvider();
          // Called on `taken.object`, because the reference has been moved out of `answer` by now.
          Peer::resetMatrixOf(taken.object.get());
        }
        return taken;
      },
      [&](auto& taken) { motionDataProvider_ = std::move(taken.provider); });
}

void EffectServiceHostMain::destroyMotionDataProvider() {
  // The create treats the member as not held so that it asks Java each time, whereas this destroy
  // looks at the pointer itself and does nothing for the member when it is null.
  destroyMember(membersMutex_, keptJavaObjects_, TellJava::kLast, javaHost_.get(),
                "destroyMotionDataProvider", destroyMotionMethod_, motionDataProvider_);
}

void EffectServiceHostMain::createSpeedDataProvider() {
  using Peer = dataprovider::android::SpeedDataProviderAndroid;
  // Java is asked every time; the last answer's provider replaces the one held.
  createKept(
      membersMutex_, keptJavaObjects_, &speedDataProvider_, CreateArgs{0, true},
      [] { return false; },
      peerFromJava<SpeedDataProviderInterface, Peer>(javaHost_.get(), "createSpeedDataProvider",
                                                     createSpeedMethod_),
      [&](const JavaPeer<Peer>& answer) {
        // The provider is shared with the peer, so speeds that Java pushes through setData reach
        // the object handed out by getSpeedDataProvider.
        speedDataProvider_ = answer.peer == nullptr ? nullptr : answer.peer->getSpeedSource();
      });
}

void EffectServiceHostMain::destroySpeedDataProvider() {
  destroyMember(membersMutex_, keptJavaObjects_, TellJava::kLast, javaHost_.get(),
                "destroySpeedDataProvider", destroySpeedMethod_, speedDataProvider_);
}

void EffectServiceHostMain::createOpticalFlowProvider() {
  using Peer = dataprovider::android::OpticalFlowProviderAndroid;
  // The provider's address is the key, but the link decides whether the member is held, so a peer
  // that gave a null provider still counts and is not asked for again.
  createKept(
      membersMutex_, keptJavaObjects_, &opticalFlowProvider_, CreateArgs{},
      [&] { return opticalFlowLink_ != nullptr; },
      peerFromJava<OpticalFlowProviderInterface, Peer>(javaHost_.get(), "createOpticalFlowProvider",
                                                       createOpticalFlowMethod_),
      [&](const JavaPeer<Peer>& answer) {
        opticalFlowLink_ = answer.peer == nullptr ? nullptr : answer.peer->link();
        opticalFlowProvider_ = answer.peer == nullptr ? nullptr : answer.peer->getProvider();
      });
}

void EffectServiceHostMain::destroyOpticalFlowProvider() {
  // Held here means either of the two is set, which is wider than the test in the create: whatever
  // is left must be told to Java and cleared.
  destroyKept(
      membersMutex_, keptJavaObjects_, &opticalFlowProvider_,
      [&] { return opticalFlowLink_ != nullptr || opticalFlowProvider_; }, TellJava::kLast,
      javaHost_.get(), "destroyOpticalFlowProvider", destroyOpticalFlowMethod_,
      [&] {
        // The provider goes back to the caller to end after the lock, and link and provider are
        // cleared together so that no getter sees one without the other.
        std::shared_ptr<void> released = std::move(opticalFlowProvider_);
        opticalFlowProvider_.reset();
        opticalFlowLink_.reset();
        return released;
      });
}

void EffectServiceHostMain::createSegmentationDataProvider() {
  using Peer = dataprovider::android::SegmentationDataProviderAndroid;
  createKept(
      membersMutex_, keptJavaObjects_, &segmentationDataProvider_, CreateArgs{},
      [&] { return segmentationLink_ != nullptr; },
      peerFromJava<SegmentationDataProviderInterface, Peer>(
          javaHost_.get(), "createSegmentationDataProvider", createSegmentationMethod_),
      [&](const JavaPeer<Peer>& answer) {
        segmentationLink_ = answer.peer == nullptr ? nullptr : answer.peer->link();
        // Link and provider come from the same peer and are set under one lock, so the frame
        // consumer and the data provider that the getters return belong together.
        segmentationDataProvider_ =
            answer.peer == nullptr ? nullptr : answer.peer->getSegmentationDataProvider();
      });
}

void EffectServiceHostMain::destroySegmentationDataProvider() {
  destroyKept(
      membersMutex_, keptJavaObjects_, &segmentationDataProvider_,
      [&] { return segmentationLink_ != nullptr || segmentationDataProvider_; }, TellJava::kLast,
      javaHost_.get(), "destroySegmentationDataProvider", destroySegmentationMethod_,
      [&] {
        std::shared_ptr<void> released = std::move(segmentationDataProvider_);
        segmentationDataProvider_.reset();
        segmentationLink_.reset();
        return released;
      });
}

std::shared_ptr<dataprovider::IFaceTrackerDataProvider>
EffectServiceHostMain::getFaceTrackerDataProvider() {
  std::shared_ptr<PeerLink<dataprovider::android::FaceTrackerDataProviderAndroid>> link;
  {
    std::lock_guard<std::mutex> lock(membersMutex_);
    // Only the copy is made under the lock; readPeer runs after it is released, because its work
    // on the peer should not block the other members.
    link = faceTrackerLink_;
  }
  if (!link) return nullptr;
  return link->readPeer(
      [](dataprovider::android::FaceTrackerDataProviderAndroid& peer) {
        return peer.getFaceTrackerDataProvider();
      },
      [] { return std::shared_ptr<dataprovider::IFaceTrackerDataProvider>(); });
}

void EffectServiceHostMain::setManifest(jobject javaManifest) {
  // Looked up on the first call and kept for the life of the process. If the lookup throws, the
  // static stays unset and the next call tries again.
  static const jmethodID method = jni::cachedJavaClass<EffectServiceHostMain>()->getMethod(
      "setManifest",
      jni::methodDescriptor(
          {"Lcom/velkor/lensway/rivozorevoder/arengineservices/interfaces/EffectManifest;"}, "V")
          .c_str());
  jni::Environment::current()->CallVoidMethod(javaHost_.get(), method, javaManifest);
  // A Java exception does not unwind C++ by itself. It stays pending, and most JNI calls are not
  // allowed until it is dealt with, so it is turned into a C++ exception at once.
  jni::throwPendingJniExceptionAsCppException();
}

namespace {

// A copy of a member, taken under the members lock.
template <class T>
T copyUnder(std::mutex& members, const T& member) {
  std::lock_guard<std::mutex> lock(members);
  // The returned copy is made before the lock is released, so the reference is counted before
  // another thread can reset the member.
  return member;
}

// A member made on its getter's first use: `make` asks Java with no lock held; when another
// caller stored one meanwhile, that one stays.
template <class Member, class Make>
Member madeOnFirstUse(std::mutex& members, Member& member, Make&& make) {
  {
    std::lock_guard<std::mutex> lock(members);
    if (member) return member;
  }
  // Two threads that both find the member empty may both get this far and both ask Java; the check
  // below decides whose object is used.
  Member made = make();
  std::lock_guard<std::mutex> lock(members);
  // The loser's object stays in `made`, which was declared before the lock and so ends after it. A
  // null result leaves the member empty, and the next call asks again.
  if (!member) member = std::move(made);
  return member;
}

}  // namespace

// The caller gets its own share, so the service stays valid for it even if a destroy clears the
// member right afterwards. The getters below that use copyUnder follow the same rule.
std::shared_ptr<services::IAudioService> EffectServiceHostMain::getAudioService() {
  return copyUnder(membersMutex_, audioService_);
}
std::shared_ptr<services::ICameraShareService> EffectServiceHostMain::getCameraShareService() {
  return copyUnder(membersMutex_, cameraShareService_);
}
std::shared_ptr<services::ICaptureEventService> EffectServiceHostMain::getCaptureEventService() {
  // Does not wait for the members lock. That works only because each write to this member in the
  // host is an atomic_store.
  return std::atomic_load(&captureEventService_);
}
std::shared_ptr<services::IDateService> EffectServiceHostMain::getDateService() {
  return copyUnder(membersMutex_, dateService_);
}
std::shared_ptr<services::IUIControlService> EffectServiceHostMain::getUIControlService() {
  return copyUnder(membersMutex_, uiControlService_);
}
std::shared_ptr<services::IAssetService> EffectServiceHostMain::getAssetService() {
  // One cache serves all hosts, which is fine because a method id belongs to the class and not to
  // an instance.
  static CachedMethod create;
  return madeOnFirstUse(membersMutex_, assetService_, [&] {
    jni::local_ref<jni::JObject> object =
        askJavaForPlainService<AssetServiceAndroid>(javaHost_.get(), "createAssetService", create);
    // A null answer from Java gives a null service, which madeOnFirstUse does not remember as
    // made.
    return object ? AssetServiceAndroid::create(object.get()) : nullptr;
  });
}
std::shared_ptr<services::ILocationService> EffectServiceHostMain::getLocationService() {
  return copyUnder(membersMutex_, locationService_);
}
std::shared_ptr<services::IMusicService> EffectServiceHostMain::getMusicService() {
  return copyUnder(membersMutex_, musicService_);
}
std::shared_ptr<services::IWeatherService> EffectServiceHostMain::getWeatherService() {
  return copyUnder(membersMutex_, weatherService_);
}
std::shared_ptr<services::IHTTPClientService> EffectServiceHostMain::getHTTPClientService() {
  static CachedMethod create;
  return madeOnFirstUse(membersMutex_, httpClientService_, [&] {
    jni::local_ref<jni::JObject> object = askJavaForPlainService<HTTPClientServiceAndroid>(
        javaHost_.get(), "createHTTPClientService", create);
    return object ? HTTPClientServiceAndroid::create(object.get()) : nullptr;
  });
}
std::shared_ptr<services::IIdentityService> EffectServiceHostMain::getIdentityService() {
  return copyUnder(membersMutex_, identityService_);
}
std::shared_ptr<services::IInstructionService> EffectServiceHostMain::getInstructionService() {
  return copyUnder(membersMutex_, instructionService_);
}
std::shared_ptr<services::ILiveStreamingService> EffectServiceHostMain::getLiveStreamingService() {
  return copyUnder(membersMutex_, liveStreamingService_);
}
std::shared_ptr<services::ILocaleService> EffectServiceHostMain::getLocaleService() {
  return copyUnder(membersMutex_, localeService_);
}
std::shared_ptr<services::IVideoDataService> EffectServiceHostMain::getVideoService() {
  return copyUnder(membersMutex_, videoService_);
}
std::shared_ptr<IVideoServiceAndroid> EffectServiceHostMain::getVideoServiceAndroid() {
  // The same object as getVideoService, seen through its Android interface.
  return copyUnder(membersMutex_, videoService_);
}
std::shared_ptr<services::IInterEffectLinkingService>
EffectServiceHostMain::getInterEffectLinkingService() {
  return copyUnder(membersMutex_, interEffectLinkingService_);
}
std::shared_ptr<services::CaptureInfoSource> EffectServiceHostMain::getCaptureInfoSource() {
  // Loaded once into a local, so the null test and the call below work on the same service even if
  // the member changes in between.
  std::shared_ptr<services::ICaptureEventService> service = std::atomic_load(&captureEventService_);
  if (!service) return nullptr;
  return service->getCaptureInfoSource();
}
std::shared_ptr<dataprovider::IMotionDataProvider> EffectServiceHostMain::getMotionDataProvider() {
  return copyUnder(membersMutex_, motionDataProvider_);
}
std::shared_ptr<dataprovider::IOpticalFlowDataProvider>
EffectServiceHostMain::getOpticalFlowDataProvider() {
  return copyUnder(membersMutex_, opticalFlowProvider_);
}
std::shared_ptr<dataprovider::ISegmentationDataProvider>
EffectServiceHostMain::getSegmentationDataProvider() {
  return copyUnder(membersMutex_, segmentationDataProvider_);
}
std::shared_ptr<services::ITouchService> EffectServiceHostMain::getTouchService() {
  return copyUnder(membersMutex_, touchService_);
}
std::shared_ptr<dataprovider::ISpeedDataProvider> EffectServiceHostMain::getSpeedDataProvider() {
  return copyUnder(membersMutex_, speedDataProvider_);
}
std::shared_ptr<FaceTrackerFrameConsumer> EffectServiceHostMain::getFaceTrackingProviderAndroid() {
  return keptPeerOf<FaceTrackerFrameConsumer>(membersMutex_, faceTrackerLink_);
}
std::shared_ptr<OpticalFlowFrameConsumer>
EffectServiceHostMain::getOpticalFlowDataProviderAndroid() {
  return keptPeerOf<OpticalFlowFrameConsumer>(membersMutex_, opticalFlowLink_);
}
std::shared_ptr<SegmentationFrameConsumer>
EffectServiceHostMain::getSegmentationDataProviderAndroid() {
  return keptPeerOf<SegmentationFrameConsumer>(membersMutex_, segmentationLink_);
}
std::shared_ptr<TouchServiceAndroid> EffectServiceHostMain::getTouchServiceAndroid() {
  return keptPeerOf<TouchServiceAndroid>(membersMutex_, touchLink_);
}
ManifestConsumer* EffectServiceHostMain::getInstructionServiceAndroid() {
  std::lock_guard<std::mutex> lock(membersMutex_);
  // Points at a forwarder that is part of the host, so it must not be used after the host is gone.
  // If the service is destroyed in the meantime, the pointer stays valid and onManifest simply
  // does nothing.
  return instructionManifest_.held() ? &instructionManifest_ : nullptr;
}
ManifestConsumer* EffectServiceHostMain::getInterEffectLinkingServiceAndroid() {
  std::lock_guard<std::mutex> lock(membersMutex_);
  return interEffectLinkingManifest_.held() ? &interEffectLinkingManifest_ : nullptr;
}

// Platform services.
namespace {

// Turns a descriptor into a type of its own, so the lookup templates can take it the way they take
// the hand-written interface structs above.
template <const char* kDescriptor>
struct JavaInterface : jni::JObject {
  static constexpr const char* kJavaDescriptor = kDescriptor;
};

// A named array with static storage, because a string literal cannot be a template argument.
constexpr char kWeatherService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/weather/interfaces/WeatherService;";
constexpr char kMusicService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/music/interfaces/MusicService;";
constexpr char kLocationService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/location/interfaces/LocationService;";
constexpr char kDateService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/date/interfaces/DateService;";
constexpr char kLocaleService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/locale/interfaces/LocaleService;";
constexpr char kCaptureEventService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/captureevent/interfaces/CaptureEventService;";
constexpr char kInstructionService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/instruction/interfaces/InstructionService;";

// The ask step of a service whose Java object implements kInterface and has a Peer.
template <const char* kInterface, class Peer>
auto servicePeerFromJava(jobject javaHost, const char* method, CachedMethod& cache) {
  return peerFromJava<JavaInterface<kInterface>, Peer>(javaHost, method, cache);
}

// The create of a service whose member `member` is set from the peer by `take` (null for a
// null answer), guarded by that member.
template <const char* kInterface, class Peer, class Member, class Take>
void createTaken(std::mutex& members, KeptJavaObjects& kept, jobject javaHost, const char* method,
                 CachedMethod& cache, Member& member, Take&& take) {
  // When the answer is parked, the store closure outlives this call, so it holds the member's
  // address and its own copy of `take` and refers to nothing on this stack.
  Member* const held = &member;
  createKept(
      members, kept, held, CreateArgs{}, [held] { return static_cast<bool>(*held); },
      servicePeerFromJava<kInterface, Peer>(javaHost, method, cache),
      [held, take](const JavaPeer<Peer>& answer) {
        *held = answer.peer == nullptr ? nullptr : take(*answer.peer);
      });
}

// The create of a service reached through a bridge over its peer's link.
template <const char* kInterface, class Peer, class Bridge, class Member>
void createBridged(std::mutex& members, KeptJavaObjects& kept, jobject javaHost, const char* method,
                   CachedMethod& cache, Member& member) {
  // The bridge is given the link and not the peer, so holding the service does not by itself rely
  // on a raw peer pointer staying valid.
  createTaken<kInterface, Peer>(members, kept, javaHost, method, cache, member,
                                [](Peer& peer) { return std::make_shared<Bridge>(peer.link()); });
}

}  // namespace

// Expands to the first two arguments of the create and destroy helpers, so it can be used only
// inside members of the host.
#define PLIMO_HOST_KEPT membersMutex_, keptJavaObjects_

void EffectServiceHostMain::createWeatherService() {
  static CachedMethod create;
  createBridged<kWeatherService, WeatherServiceAndroid, WeatherServiceBridge>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createWeatherService", create, weatherService_);
}

void EffectServiceHostMain::destroyWeatherService() {
  static CachedMethod destroy;
  // kFirst leaves weatherService_ set while Java runs. If Java throws, the service is still there
  // and a later destroy can try again; getters keep returning it until Java has finished.
  destroyMember(PLIMO_HOST_KEPT, TellJava::kFirst, javaHost_.get(), "destroyWeatherService",
                destroy, weatherService_);
}

void EffectServiceHostMain::createMusicService() {
  static CachedMethod create;
  createBridged<kMusicService, MusicServiceAndroid, MusicServiceBridge>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createMusicService", create, musicService_);
}

void EffectServiceHostMain::destroyMusicService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kFirst, javaHost_.get(), "destroyMusicService", destroy,
                musicService_);
}

void EffectServiceHostMain::createLocationService() {
  static CachedMethod create;
  createBridged<kLocationService, LocationServiceAndroid, LocationServiceBridge>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createLocationService", create, locationService_);
}

void EffectServiceHostMain::destroyLocationService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kFirst, javaHost_.get(), "destroyLocationService",
                destroy, locationService_);
}

void EffectServiceHostMain::createDateService() {
  static CachedMethod create;
  createBridged<kDateService, DateServiceAndroid, DateServiceBridge>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createDateService", create, dateService_);
}

void EffectServiceHostMain::destroyDateService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kFirst, javaHost_.get(), "destroyDateService", destroy,
                dateService_);
}

void EffectServiceHostMain::createLocaleService() {
  static CachedMethod create;
  // Stores the service that the peer itself provides, with no bridge in between.
  createTaken<kLocaleService, LocaleServiceAndroid>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createLocaleService", create, localeService_,
      [](LocaleServiceAndroid& peer) { return peer.getService(); });
}

void EffectServiceHostMain::createIdentityService() {
  static CachedMethod create;
  // The identity service keeps a global reference of its own.
  struct Answer {
    jni::local_ref<jni::JObject> object;
    std::shared_ptr<services::IIdentityService> made;
  };
  createKept(
      PLIMO_HOST_KEPT, &identityService_, CreateArgs{},
      [&] { return static_cast<bool>(identityService_); },
      [&] {
        // This answer has no peer, so Java letting go of the object goes unnoticed; once set, the
        // service counts as held until a destroy.
        Answer answer{askJavaForPlainService<IdentityServiceAndroid>(
                          javaHost_.get(), "createIdentityService", create),
                      nullptr};
        // Built in the ask step, where no lock is held; the store step only moves the finished
        // service into the member.
        if (answer.object)
          answer.made = std::make_shared<IdentityServiceAndroid>(answer.object.get());
        return answer;
      },
      [&](Answer& answer) { identityService_ = std::move(answer.made); });
}

void EffectServiceHostMain::destroyIdentityService() {
  static CachedMethod destroy;
  // kLast: the service is released before Java hears of it, and a throw from Java does not bring
  // it back.
  destroyMember(PLIMO_HOST_KEPT, TellJava::kLast, javaHost_.get(), "destroyIdentityService",
                destroy, identityService_);
}

void EffectServiceHostMain::destroyHTTPClientService() {
  static CachedMethod destroy;
  // The getter made this service without going through createKept, but destroyMember only needs
  // the member to be set. After it is cleared, the next getter call asks Java for a new one.
  destroyMember(PLIMO_HOST_KEPT, TellJava::kLast, javaHost_.get(), "destroyHTTPClientService",
                destroy, httpClientService_);
}

void EffectServiceHostMain::destroyAssetService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kLast, javaHost_.get(), "destroyAssetService", destroy,
                assetService_);
}

void EffectServiceHostMain::createCaptureEventService() {
  static CachedMethod create;
  createKept(
      PLIMO_HOST_KEPT, &captureEventService_, CreateArgs{},
      [&] { return std::atomic_load(&captureEventService_) != nullptr; },
      servicePeerFromJava<kCaptureEventService, CaptureEventServiceAndroid>(
          javaHost_.get(), "createCaptureEventService", create),
      [&](const JavaPeer<CaptureEventServiceAndroid>& answer) {
        // Stored atomically although the members lock is held here, because the readers of this
        // member do not take that lock.
        std::atomic_store(&captureEventService_,
                          answer.peer == nullptr ? std::shared_ptr<services::ICaptureEventService>()
                                                 : std::shared_ptr<services::ICaptureEventService>(
                                                       answer.peer->getService()));
      });
}

void EffectServiceHostMain::createInstructionService() {
  static CachedMethod create;
  // With a service held, it is reset instead (the reset calls no Java).
  createKept(
      PLIMO_HOST_KEPT, &instructionService_, CreateArgs{},
      [&] { return instructionService_ != nullptr; },
      servicePeerFromJava<kInstructionService, InstructionServiceAndroid>(
          javaHost_.get(), "createInstructionService", create),
      [&](const JavaPeer<InstructionServiceAndroid>& answer) {
        std::shared_ptr<InstructionService> service =
            answer.peer == nullptr ? nullptr : answer.peer->getInstructionService();
        // Manifest and order are looked up when the store runs, not when Java was asked. A parked
        // answer adopted by a later create therefore gets that create's manifest and order, not
        // those of the call that made it.
        instructionManifest_.setService(service,
                                        keptJavaObjects_.lastManifest(&instructionService_),
                                        keptJavaObjects_.lastOrder(&instructionService_));
        // Moved last, after the forwarder has taken its own share above.
        instructionService_ = std::move(service);
      },
      [&] {
        std::shared_ptr<services::IInstructionService> held =
            copyUnder(membersMutex_, instructionService_);
        // The member may have been cleared since createKept dropped the lock, hence the null test.
        // The cast is valid because the store step above puts an InstructionService there.
        if (held) std::static_pointer_cast<InstructionService>(held)->reset();
      });
}

void EffectServiceHostMain::destroyInstructionService() {
  static CachedMethod destroy;
  destroyKept(
      PLIMO_HOST_KEPT, &instructionService_, [&] { return instructionService_ != nullptr; },
      TellJava::kLast, javaHost_.get(), "destroyInstructionService", destroy,
      [&] {
        // Taken out before the forwarder lets go of its share two lines below, so the service
        // cannot end while the lock is held.
        std::shared_ptr<void> released = std::move(instructionService_);
        instructionService_.reset();
        // The forwarder shares the service; left set, it would keep it alive and go on passing
        // manifests to it.
        instructionManifest_.setService(nullptr, nullptr, 0);
        return released;
      });
}

// The second part of the platform services.
namespace {

constexpr char kTouchService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/touch/interfaces/TouchService;";
constexpr char kVideoService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/video/interfaces/VideoService;";
constexpr char kAudioService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/audio/interfaces/AudioService;";
constexpr char kLiveStreamingService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/live/interfaces/LiveStreamingService;";
constexpr char kUIControlService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/uicontrol/interfaces/UIControlService;";
constexpr char kInterEffectLinkingService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/intereffectlinking/interfaces/"
    "InterEffectLinkingService;";
constexpr char kCameraShareService[] =
    "Lcom/velkor/lensway/rivozorevoder/services/camerashare/interfaces/CameraShareService;";

}  // namespace

void EffectServiceHostMain::setVideoCacheFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(membersMutex_);
  // Read when a video service is stored, so a folder has to be set before that to be used for the
  // new service; a service already held is not made again.
  videoCacheFolder_ = std::move(folder);
}

void EffectServiceHostMain::createTouchService() {
  static CachedMethod create;
  createKept(
      PLIMO_HOST_KEPT, &touchService_, CreateArgs{},
      [&] { return static_cast<bool>(touchService_); },
      servicePeerFromJava<kTouchService, TouchServiceAndroid>(javaHost_.get(), "createTouchService",
                                                              create),
      [&](const JavaPeer<TouchServiceAndroid>& answer) {
        if (answer.peer == nullptr) return;
        // The queue decides whether the member is held, and the link leads getTouchServiceAndroid
        // back to the peer. Both come from one peer and are set under one lock.
        touchService_ = answer.peer->getTouchQueue();
        touchLink_ = answer.peer->link();
      });
}

void EffectServiceHostMain::destroyTouchService() {
  static CachedMethod destroy;
  destroyKept(
      PLIMO_HOST_KEPT, &touchService_, [&] { return static_cast<bool>(touchService_); },
      TellJava::kLast, javaHost_.get(), "destroyTouchService", destroy,
      [&] {
        touchLink_.reset();
        // The queue is handed back to end after the lock, while the link is simply dropped.
        std::shared_ptr<void> released = std::move(touchService_);
        touchService_.reset();
        return released;
      });
}

void EffectServiceHostMain::createVideoService() {
  static CachedMethod create;
  createKept(
      PLIMO_HOST_KEPT, &videoService_, CreateArgs{},
      [&] { return static_cast<bool>(videoService_); },
      servicePeerFromJava<kVideoService, VideoServiceAndroid>(javaHost_.get(), "createVideoService",
                                                              create),
      [&](const JavaPeer<VideoServiceAndroid>& answer) {
        if (answer.peer == nullptr) return;
        // Built under the lock, which also guards videoCacheFolder_. An adopted answer gets the
        // folder that is set at adoption time.
        videoService_ =
            std::make_shared<VideoDataServiceAndroid>(answer.peer->link(), videoCacheFolder_);
      });
}

void EffectServiceHostMain::destroyVideoService() {
  static CachedMethod destroy;
  // Java is told while the service is still set, so a throw leaves it in place for another try.
  destroyMember(PLIMO_HOST_KEPT, TellJava::kFirst, javaHost_.get(), "destroyVideoService", destroy,
                videoService_);
}

void EffectServiceHostMain::createAudioService() {
  static CachedMethod create;
  // Java makes the service with the manifest's two options: an answer made with others is
  // taken by no prepare.
  std::shared_ptr<const manifest::Manifest> effect = callManifest();
  // The manifest of the current call comes first; the host's own is used only when the call has
  // none.
  if (!effect) effect = manifest();
  const bool optionA = effect && effect->getAudioOptionA();
  const bool optionB = effect && effect->getAudioOptionB();
  // Packs the options into bits so that parked answers can be compared with one number: A alone
  // gives 1, B alone 2, both 3, neither 0. The number is compared for parked answers only; a held
  // service is kept whatever the options are.
  const CreateArgs audioArgs{(optionA ? 1U : 0U) | (optionB ? 2U : 0U), false};
  createKept(
      PLIMO_HOST_KEPT, &audioService_, audioArgs, [&] { return static_cast<bool>(audioService_); },
      [&] {
        // Does its own lookup because this Java method takes two booleans ("Z" in JNI
        // descriptors), which the shared ask step does not pass.
        const jmethodID id = create.get([] {
          return jni::cachedJavaClass<EffectServiceHostMain>()->getMethod(
              "createAudioService", jni::methodDescriptor({"Z", "Z"}, kAudioService).c_str());
        });
        JNIEnv* env = jni::Environment::current();
        JavaPeer<AudioServiceAndroid> answer{
            jni::adopt_local<jni::JObject>(env->CallObjectMethod(javaHost_.get(), id,
                                                                 static_cast<jboolean>(optionA),
                                                                 static_cast<jboolean>(optionB))),
            nullptr,
            {}};
        // Checked before the result is used: after a Java throw the returned reference means
        // nothing.
        jni::throwPendingJniExceptionAsCppException();
        if (answer.object) {
          // `kept` keeps the peer alive for as long as the answer lives; the raw `peer` pointer is
          // valid only because of it.
          answer.kept = jni::keepPeerOf<AudioServiceAndroid>(answer.object);
          answer.peer = answer.kept.get();
        }
        return answer;
      },
      [&](const JavaPeer<AudioServiceAndroid>& answer) {
        if (answer.peer != nullptr) {
          // Built over the peer's link, so the service does not own the Java object; that
          // reference is kept in keptJavaObjects_.
          audioService_ = std::make_shared<JavaAudioService>(answer.peer->link());
        }
      });
}

void EffectServiceHostMain::destroyAudioService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kLast, javaHost_.get(), "destroyAudioService", destroy,
                audioService_);
}

void EffectServiceHostMain::createLiveStreamingService() {
  static CachedMethod create;
  createKept(
      PLIMO_HOST_KEPT, &liveStreamingService_, CreateArgs{},
      [&] { return static_cast<bool>(liveStreamingService_); },
      servicePeerFromJava<kLiveStreamingService, LiveStreamingServiceAndroid>(
          javaHost_.get(), "createLiveStreamingService", create),
      [&](const JavaPeer<LiveStreamingServiceAndroid>& answer) {
        // With a null answer the member is not touched.
        if (answer.peer != nullptr) liveStreamingService_ = answer.peer->getService();
      });
}

void EffectServiceHostMain::destroyLiveStreamingService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kLast, javaHost_.get(), "destroyLiveStreamingService",
                destroy, liveStreamingService_);
}

void EffectServiceHostMain::createUIControlService() {
  static CachedMethod create;
  createKept(
      PLIMO_HOST_KEPT, &uiControlService_, CreateArgs{},
      [&] { return static_cast<bool>(uiControlService_); },
      servicePeerFromJava<kUIControlService, UIControlServiceAndroid>(
          javaHost_.get(), "createUIControlService", create),
      [&](const JavaPeer<UIControlServiceAndroid>& answer) {
        if (answer.peer == nullptr) return;
        std::shared_ptr<UIControlService> service = answer.peer->getService();
        // The store runs after begin has recorded this create, so this is the manifest of the call
        // that is storing, also when it adopts a parked answer.
        std::shared_ptr<const manifest::Manifest> effect =
            keptJavaObjects_.lastManifest(&uiControlService_);
        if (!effect) effect = manifest();
        if (effect && effect->editableText) {
          // Set before the service is put into the member, so no getter can return it without its
          // text.
          service->setEditableText(*effect->editableText);
        }
        uiControlService_ = std::move(service);
      });
}

void EffectServiceHostMain::destroyUIControlService() {
  static CachedMethod destroy;
  destroyMember(PLIMO_HOST_KEPT, TellJava::kFirst, javaHost_.get(), "destroyUIControlService",
                destroy, uiControlService_);
}

void EffectServiceHostMain::createInterEffectLinkingService() {
  static CachedMethod create;
  // A service already held only forgets its ids (no Java).
  createKept(
      PLIMO_HOST_KEPT, &interEffectLinkingService_, CreateArgs{},
      [&] { return interEffectLinkingService_ != nullptr; },
      servicePeerFromJava<kInterEffectLinkingService, InterEffectLinkingServiceAndroid>(
          javaHost_.get(), "createInterEffectLinkingService", create),
      [&](const JavaPeer<InterEffectLinkingServiceAndroid>& answer) {
        if (answer.peer == nullptr) return;
        std::shared_ptr<InterEffectLinkingService> service = answer.peer->getService();
        // Gives the forwarder its share and passes on the create's manifest at once, before the
        // member is moved into place below.
        interEffectLinkingManifest_.setService(
            service, keptJavaObjects_.lastManifest(&interEffectLinkingService_),
            keptJavaObjects_.lastOrder(&interEffectLinkingService_));
        interEffectLinkingService_ = std::move(service);
      },
      [&] {
        std::shared_ptr<services::IInterEffectLinkingService> held =
            copyUnder(membersMutex_, interEffectLinkingService_);
        // Tested for null because a destroy may have cleared the member after createKept released
        // the lock. The cast matches what the store step above puts there.
        if (held)
          std::static_pointer_cast<InterEffectLinkingService>(held)->clearLinkableEffectIds();
      });
}

void EffectServiceHostMain::destroyInterEffectLinkingService() {
  static CachedMethod destroy;
  destroyKept(
      PLIMO_HOST_KEPT, &interEffectLinkingService_,
      [&] { return interEffectLinkingService_ != nullptr; }, TellJava::kLast, javaHost_.get(),
      "destroyInterEffectLinkingService", destroy,
      [&] {
        // The same order as for the instruction service: take the member out first, then let the
        // forwarder drop its share, so the last reference ends after the lock.
        std::shared_ptr<void> released = std::move(interEffectLinkingService_);
        interEffectLinkingService_.reset();
        interEffectLinkingManifest_.setService(nullptr, nullptr, 0);
        return released;
      });
}

void EffectServiceHostMain::createCameraShareService() {
  static CachedMethod create;
  // Shares its Java method with getDeepLinkTextureService below, but each has its own member as
  // key, so each asks Java for an object of its own and neither counts as held because of the
  // other.
  createTaken<kCameraShareService, CameraShareServiceAndroid>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createCameraShareService", create, cameraShareService_,
      [](CameraShareServiceAndroid& peer) { return peer.getCameraShareService(); });
}

std::shared_ptr<services::IDeepLinkTextureService>
EffectServiceHostMain::getDeepLinkTextureService() {
  static CachedMethod create;
  // Unlike the other lazy getters, this runs a full create each time it is called. While the
  // member is held and its peer alive, createKept returns without calling Java; once the peer is
  // gone, the next call gets a new one.
  createTaken<kCameraShareService, CameraShareServiceAndroid>(
      PLIMO_HOST_KEPT, javaHost_.get(), "createCameraShareService", create, deepLinkTextureService_,
      [](CameraShareServiceAndroid& peer) { return peer.getDeepLinkTextureService(); });
  // Read again under the lock and possibly null, for example when Java answered null or a newer
  // change overtook this create.
  return copyUnder(membersMutex_, deepLinkTextureService_);
}

#undef PLIMO_HOST_KEPT

}  // namespace plimo::services::android
