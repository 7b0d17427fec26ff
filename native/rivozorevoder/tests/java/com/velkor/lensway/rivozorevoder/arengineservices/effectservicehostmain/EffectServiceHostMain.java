package com.velkor.lensway.rivozorevoder.arengineservices.effectservicehostmain;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.arengineservices.interfaces.EffectManifest;
import com.velkor.lensway.rivozorevoder.arengineservices.interfaces.EffectServiceHost;
import com.velkor.lensway.rivozorevoder.dataproviders.facetracker.implementation.FaceTrackerDataProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.facetracker.interfaces.FaceTrackerDataProvider;
import com.velkor.lensway.rivozorevoder.dataproviders.motion.implementation.MotionDataProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.motion.interfaces.MotionDataProvider;
import com.velkor.lensway.rivozorevoder.dataproviders.opticalflow.implementation.OpticalFlowProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.opticalflow.interfaces.OpticalFlowProvider;
import com.velkor.lensway.rivozorevoder.dataproviders.segmentation.implementation.SegmentationDataProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.segmentation.interfaces.SegmentationDataProvider;
import com.velkor.lensway.rivozorevoder.dataproviders.speed.implementation.SpeedDataProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.speed.interfaces.SpeedDataProvider;
import com.velkor.lensway.rivozorevoder.services.captureevent.implementation.CaptureEventServiceImpl;
import com.velkor.lensway.rivozorevoder.services.captureevent.interfaces.CaptureEventService;
import com.velkor.lensway.rivozorevoder.services.date.implementation.DateServiceImpl;
import com.velkor.lensway.rivozorevoder.services.date.interfaces.DateService;
import com.velkor.lensway.rivozorevoder.services.identity.implementation.IdentityServiceImpl;
import com.velkor.lensway.rivozorevoder.services.identity.interfaces.IdentityService;
import com.velkor.lensway.rivozorevoder.services.instruction.implementation.InstructionServiceImpl;
import com.velkor.lensway.rivozorevoder.services.instruction.interfaces.InstructionService;
import com.velkor.lensway.rivozorevoder.services.locale.implementation.LocaleServiceImpl;
import com.velkor.lensway.rivozorevoder.services.locale.interfaces.LocaleService;
import com.velkor.lensway.rivozorevoder.services.location.implementation.LocationServiceImpl;
import com.velkor.lensway.rivozorevoder.services.location.interfaces.LocationService;
import com.velkor.lensway.rivozorevoder.services.music.implementation.MusicServiceImpl;
import com.velkor.lensway.rivozorevoder.services.music.interfaces.MusicService;
import com.velkor.lensway.rivozorevoder.services.weather.implementation.WeatherServiceImpl;
import com.velkor.lensway.rivozorevoder.services.weather.interfaces.WeatherService;
import com.velkor.lensway.rivozorevoder.testing.TestService;
import com.velkor.lensway.rivozorevoder.testing.TestServiceImpl;
import java.util.ArrayList;
import java.util.List;

/**
 * The Java host as the tests fake it: records every call native code makes, and answers its
 * create methods with an object, null, a throw or an object without a native peer.
 */
public class EffectServiceHostMain extends EffectServiceHost {
  public static final int ANSWER_OBJECT = 0;
  public static final int ANSWER_NULL = 1;
  public static final int ANSWER_THROW = 2;
  public static final int ANSWER_PEERLESS = 3;
  /** A plain Java implementation of the interface, of no class with a native peer. */
  public static final int ANSWER_FOREIGN = 4;

  /** Written by the threads that prepare and stop at once; read whole under its lock. */
  public final List<String> calls = java.util.Collections.synchronizedList(new ArrayList<>());
  public int answer = ANSWER_OBJECT;
  public boolean throwOnDestroy;
  /** The frame consumers', touch and motion destroys free their peers, as a phone's host does. */
  public volatile boolean releaseOnDestroy;

  /**
   * The next create or destroy whose call starts with {@code holdIn} holds there, once recorded
   * and before it makes or releases its object, until {@code proceed} is set; one whose call
   * starts with {@code holdAfter} holds once it made or released it. {@code holding} tells that
   * it holds.
   */
  public volatile String holdIn;
  public volatile String holdAfter;
  public volatile boolean holding;
  public volatile boolean proceed;

  /** How the host does its work, as apps do. */
  public static final int STYLE_PLAIN = 0;
  /** Each create and destroy does its work under the host's monitor. */
  public static final int STYLE_SYNCHRONIZED = 1;
  /** Each destroy posts its release to {@code releasesOn} and waits for it. */
  public static final int STYLE_POSTED_RELEASES = 2;
  /** Each create makes its GL resource on {@code glOn} (posted there, waited for). */
  public static final int STYLE_GL_CREATES = 3;
  public volatile int style = STYLE_PLAIN;
  public volatile com.velkor.lensway.rivozorevoder.testing.TestLooper releasesOn;
  public volatile com.velkor.lensway.rivozorevoder.testing.TestLooper glOn;

  /** The call (prepare or stop) each thread is in, as the test tells it. */
  private static final ThreadLocal<String> callOfThread = new ThreadLocal<>();
  /** Every create and destroy with the call its thread was in: "name@call", split by ";". */
  public final List<String> contexts = java.util.Collections.synchronizedList(new ArrayList<>());

  public static void enterCall(String call) {
    callOfThread.set(call);
  }

  public static void leaveCall() {
    callOfThread.remove();
  }

  public String contextLog() {
    synchronized (contexts) {
      return String.join(";", contexts);
    }
  }

  private void holdAt(String call, String hold, boolean after) {
    if (hold == null || !call.startsWith(hold))
      return;
    if (after) {
      holdAfter = null;
    } else {
      holdIn = null;
    }
    proceed = false;
    // Counted before it shows as holding: a test that saw it hold counts it.
    holds.incrementAndGet();
    holding = true;
    while (!proceed) Thread.yield();
    holding = false;
  }

  /** How many holds began, for a test that holds two calls at once. */
  public final java.util.concurrent.atomic.AtomicInteger holds =
      new java.util.concurrent.atomic.AtomicInteger();

  public int holdCount() {
    return holds.get();
  }

  private void record(String call) {
    record(call, () -> {});
  }

  /**
   * The next create or destroy whose call starts with {@code throwIn} throws once it held and did
   * its work (a create before it makes its object, a destroy after its release). Its entry in
   * the call log reads "threw:" and the call.
   */
  public volatile String throwIn;

  /**
   * A second hold, let go by {@code proceedSecond} alone, so that a test lets two held calls go
   * in turn: the next create or destroy whose call starts with {@code holdSecond} holds once it
   * did its work (a create before it makes its object), outside the host's monitor.
   */
  public volatile String holdSecond;
  public volatile boolean holdingSecond;
  public volatile boolean proceedSecond;

  /** Records the call, then does its work (a create's GL resource, a destroy's release). */
  private void record(String call, Runnable work) {
    recordAndWork(call, work);
    String second = holdSecond;
    if (second != null && call.startsWith(second)) {
      holdSecond = null;
      proceedSecond = false;
      holdingSecond = true;
      while (!proceedSecond) Thread.yield();
      holdingSecond = false;
    }
    String fail = throwIn;
    if (fail != null && call.startsWith(fail)) {
      throwIn = null;
      synchronized (calls) {
        int at = calls.lastIndexOf(call);
        if (at >= 0)
          calls.set(at, "threw:" + call);
      }
      throw new IllegalStateException(
          call.startsWith("create") ? "create failed" : "destroy failed");
    }
  }

  private void recordAndWork(String call, Runnable work) {
    calls.add(call);
    String context = callOfThread.get();
    contexts.add(call + "@" + (context == null ? "none" : context));
    boolean destroy = call.startsWith("destroy");
    switch (style) {
      case STYLE_SYNCHRONIZED:
        synchronized (this) {
          holdAt(call, holdIn, false);
          work.run();
          holdAt(call, holdAfter, true);
        }
        return;
      case STYLE_POSTED_RELEASES:
        holdAt(call, holdIn, false);
        if (destroy && releasesOn != null) {
          releasesOn.postAndWait(work);
        } else {
          work.run();
        }
        holdAt(call, holdAfter, true);
        return;
      case STYLE_GL_CREATES:
        holdAt(call, holdIn, false);
        if (!destroy && glOn != null) {
          glOn.postAndWait(work);
        } else {
          work.run();
        }
        holdAt(call, holdAfter, true);
        return;
      default:
        holdAt(call, holdIn, false);
        work.run();
        holdAt(call, holdAfter, true);
    }
  }

  /** The touch service's create or destroy calls back into the host, once; its destroy throws. */
  public boolean stopInsideCreate;
  public boolean stopInsideDestroy;
  public boolean throwOnTouchDestroy;
  /** The touch service's create or destroy releases this host's peer, once. */
  public boolean releaseHostInsideCreate;
  public boolean releaseHostInsideDestroy;
  /** The touch service's create or destroy blocks that long, once. */
  public volatile int blockTouchCreateMillis;
  public volatile int blockTouchDestroyMillis;

  private static void blockFor(int millis) {
    if (millis <= 0)
      return;
    try {
      Thread.sleep(millis);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  /** Answers recorded by the callback of {@code stopOnAnswer}. */
  public final List<String> tapAnswers = java.util.Collections.synchronizedList(new ArrayList<>());

  /** A tap handler that records its answer and stops the effect at its first one. */
  public com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl
      .HitTestCallback
      stopOnAnswer() {
    return (id, consumed) -> {
      tapAnswers.add(id + ":" + consumed);
      if (tapAnswers.size() == 1)
        stopEffect();
    };
  }

  public String tapAnswers() {
    synchronized (tapAnswers) {
      return String.join(",", tapAnswers);
    }
  }

  /** Creates hand their objects over without keeping them, as an app may; watched by kind. */
  public boolean forgetMade;

  private final java.util.Map<String, java.lang.ref.WeakReference<Object>> handedOver =
      new java.util.HashMap<>();

  private <T> T handOver(String kind, T made) {
    handedOver.put(kind, new java.lang.ref.WeakReference<>(made));
    return made;
  }

  /** The watch on the object of that kind handed over last, or null. */
  public java.lang.ref.WeakReference<Object> watchMade(String kind) {
    return handedOver.get(kind);
  }

  public EffectServiceHostMain() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void stopEffect();

  public void setManifest(EffectManifest manifest) {
    calls.add("setManifest(" + manifest.first + ", " + manifest.second + ")");
  }

  public TestService createTestService() {
    record("createTestService");
    switch (answer) {
      case ANSWER_NULL:
        return null;
      case ANSWER_THROW:
        throw new IllegalStateException("create failed");
      case ANSWER_PEERLESS:
        return TestServiceImpl.withoutPeer();
      default:
        return new TestServiceImpl();
    }
  }

  /**
   * The objects each kind's creates made that no destroy took yet, oldest first: a destroy
   * releases the object of the create before it, also when a later create's Java ran first.
   */
  private final java.util.Map<String, java.util.ArrayDeque<Object>> unreleased =
      new java.util.HashMap<>();

  private <T> T made(String kind, T object) {
    if (object != null) {
      synchronized (unreleased) {
        unreleased.computeIfAbsent(kind, k -> new java.util.ArrayDeque<>()).addLast(object);
      }
    }
    return object;
  }

  /**
   * Each destroy releases the object its field holds when the release runs, as a host written
   * with one field for the current provider does, not the oldest one made.
   */
  public volatile boolean releaseCurrentOnDestroy;

  private Object oldestMade(String kind) {
    synchronized (unreleased) {
      java.util.ArrayDeque<Object> made = unreleased.get(kind);
      return made == null ? null : made.pollFirst();
    }
  }

  /** The data providers made last, for the tests to reach; null answers leave them as they were. */
  public volatile FaceTrackerDataProviderImpl faceTracker;

  /**
   * The frame consumers' creates answer the objects this other host made last, as an app that
   * keeps one provider for all its hosts does.
   */
  public volatile EffectServiceHostMain sharesWith;

  public FaceTrackerDataProvider createFaceTrackerDataProvider() {
    record("createFaceTrackerDataProvider");
    if (answer == ANSWER_NULL)
      return null;
    if (answer == ANSWER_THROW)
      throw new IllegalStateException("create failed");
    if (forgetMade)
      return handOver("face tracker", new FaceTrackerDataProviderImpl());
    faceTracker = sharesWith != null ? sharesWith.faceTracker : new FaceTrackerDataProviderImpl();
    return made("faceTracker", faceTracker);
  }

  public void destroyFaceTrackerDataProvider() {
    FaceTrackerDataProviderImpl made = (FaceTrackerDataProviderImpl) oldestMade("faceTracker");
    record("destroyFaceTrackerDataProvider", () -> {
      FaceTrackerDataProviderImpl released = releaseCurrentOnDestroy ? faceTracker : made;
      if (releaseOnDestroy && released != null)
        released.release();
    });
  }

  public volatile MotionDataProviderImpl motion;
  public SpeedDataProviderImpl speed;
  public volatile OpticalFlowProviderImpl opticalFlow;
  public volatile SegmentationDataProviderImpl segmentation;
  /** The timings the segmentation provider is initialised with when the host makes it. */
  public int[] segmentationInit = {60000000, 5000000, 60000000};

  public MotionDataProvider createMotionDataProvider() {
    record("createMotionDataProvider");
    if (answer == ANSWER_NULL)
      return null;
    motion = new MotionDataProviderImpl();
    return made("motion", motion);
  }

  public void destroyMotionDataProvider() {
    MotionDataProviderImpl made = (MotionDataProviderImpl) oldestMade("motion");
    record("destroyMotionDataProvider", () -> {
      MotionDataProviderImpl released = releaseCurrentOnDestroy ? motion : made;
      if (releaseOnDestroy && released != null)
        released.release();
    });
  }

  public SpeedDataProvider createSpeedDataProvider() {
    record("createSpeedDataProvider");
    if (answer == ANSWER_NULL)
      return null;
    speed = new SpeedDataProviderImpl();
    return speed;
  }

  public void destroySpeedDataProvider() {
    record("destroySpeedDataProvider");
  }

  public OpticalFlowProvider createOpticalFlowProvider() {
    record("createOpticalFlowProvider");
    if (answer == ANSWER_NULL)
      return null;
    opticalFlow = sharesWith != null ? sharesWith.opticalFlow : new OpticalFlowProviderImpl();
    return made("opticalFlow", opticalFlow);
  }

  public void destroyOpticalFlowProvider() {
    OpticalFlowProviderImpl made = (OpticalFlowProviderImpl) oldestMade("opticalFlow");
    record("destroyOpticalFlowProvider", () -> {
      OpticalFlowProviderImpl released = releaseCurrentOnDestroy ? opticalFlow : made;
      if (releaseOnDestroy && released != null)
        released.release();
    });
  }

  public SegmentationDataProvider createSegmentationDataProvider() {
    record("createSegmentationDataProvider");
    if (answer == ANSWER_NULL)
      return null;
    if (sharesWith != null) {
      segmentation = sharesWith.segmentation;
      return made("segmentation", segmentation);
    }
    // Under the monitor of releaseCurrent: an app frees no object while it still sets it up.
    synchronized (this) {
      segmentation = new SegmentationDataProviderImpl();
      segmentation.init(segmentationInit[0], segmentationInit[1], segmentationInit[2]);
    }
    return made("segmentation", segmentation);
  }

  public void destroySegmentationDataProvider() {
    SegmentationDataProviderImpl made = (SegmentationDataProviderImpl) oldestMade("segmentation");
    record("destroySegmentationDataProvider", () -> {
      SegmentationDataProviderImpl released = releaseCurrentOnDestroy ? segmentation : made;
      if (releaseOnDestroy && released != null)
        released.release();
    });
  }

  public void destroyTestService() {
    record("destroyTestService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  /** The app freeing the peers of the objects made last, before the host's destroy. */
  public synchronized void releaseCurrent() {
    FaceTrackerDataProviderImpl f = faceTracker;
    if (f != null)
      f.release();
    OpticalFlowProviderImpl o = opticalFlow;
    if (o != null)
      o.release();
    SegmentationDataProviderImpl s = segmentation;
    if (s != null)
      s.release();
    com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl t = touch;
    if (t != null)
      t.release();
  }

  public String callLog() {
    synchronized (calls) {
      return String.join(",", calls);
    }
  }

  public void clearCalls() {
    calls.clear();
  }

  /** Only the calls whose text starts with `prefix`. */
  public String callLogOf(String prefix) {
    List<String> chosen = new ArrayList<>();
    synchronized (calls) {
      for (String call : calls) {
        if (call.startsWith(prefix))
          chosen.add(call);
      }
    }
    return String.join(",", chosen);
  }

  public String tryStopEffect() {
    try {
      stopEffect();
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  public void release() {
    mHybridData.resetNative();
  }

  // Platform services: the objects made last, for the tests to reach.
  public WeatherServiceImpl weather;

  public WeatherService createWeatherService() {
    record("createWeatherService");
    if (answer == ANSWER_NULL)
      return null;
    if (answer == ANSWER_THROW)
      throw new IllegalStateException("create failed");
    weather = new WeatherServiceImpl();
    return weather;
  }

  public void destroyWeatherService() {
    record("destroyWeatherService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public MusicServiceImpl music;

  public MusicService createMusicService() {
    record("createMusicService");
    if (answer == ANSWER_NULL)
      return null;
    music = new MusicServiceImpl();
    return music;
  }

  public void destroyMusicService() {
    record("destroyMusicService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public LocationServiceImpl location;

  public LocationService createLocationService() {
    record("createLocationService");
    if (answer == ANSWER_NULL)
      return null;
    location = new LocationServiceImpl();
    return location;
  }

  public void destroyLocationService() {
    record("destroyLocationService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public DateServiceImpl date;

  public DateService createDateService() {
    record("createDateService");
    if (answer == ANSWER_NULL)
      return null;
    date = new DateServiceImpl();
    return date;
  }

  public void destroyDateService() {
    record("destroyDateService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public LocaleServiceImpl locale;

  public LocaleService createLocaleService() {
    record("createLocaleService");
    if (answer == ANSWER_NULL)
      return null;
    if (answer == ANSWER_FOREIGN)
      return new LocaleService() {};
    locale = new LocaleServiceImpl();
    return locale;
  }

  public CaptureEventServiceImpl captureEvent;

  public CaptureEventService createCaptureEventService() {
    record("createCaptureEventService");
    if (answer == ANSWER_NULL)
      return null;
    captureEvent = new CaptureEventServiceImpl();
    return captureEvent;
  }

  public InstructionServiceImpl instruction;

  public InstructionService createInstructionService() {
    record("createInstructionService");
    if (answer == ANSWER_NULL)
      return null;
    if (forgetMade)
      return handOver("instruction", new InstructionServiceImpl());
    instruction = new InstructionServiceImpl();
    return instruction;
  }

  public void destroyInstructionService() {
    record("destroyInstructionService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public IdentityServiceImpl identity;

  public IdentityService createIdentityService() {
    record("createIdentityService");
    if (answer == ANSWER_NULL)
      return null;
    identity = new IdentityServiceImpl();
    return identity;
  }

  public void destroyIdentityService() {
    record("destroyIdentityService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  // Made by the native getters on first use.
  public com.velkor.lensway.rivozorevoder.services.networking.interfaces.HTTPClientService
  createHTTPClientService() {
    record("createHTTPClientService");
    if (answer == ANSWER_NULL)
      return null;
    return new com.velkor.lensway.rivozorevoder.services.networking.implementation
        .HTTPClientServiceImpl();
  }

  public void destroyHTTPClientService() {
    record("destroyHTTPClientService");
  }

  public com.velkor.lensway.rivozorevoder.services.asset.interfaces.AssetService
  createAssetService() {
    record("createAssetService");
    if (answer == ANSWER_NULL)
      return null;
    return new com.velkor.lensway.rivozorevoder.services.asset.implementation.AssetServiceImpl();
  }

  public void destroyAssetService() {
    record("destroyAssetService");
  }

  // The second part of the platform services.
  public volatile com.velkor.lensway.rivozorevoder.services.touch.implementation
      .TouchServiceImpl touch;

  public com.velkor.lensway.rivozorevoder.services.touch.interfaces.TouchService
  createTouchService() {
    record("createTouchService");
    if (answer == ANSWER_NULL)
      return null;
    if (answer == ANSWER_THROW)
      throw new IllegalStateException("create failed");
    touch = new com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl();
    int block = blockTouchCreateMillis;
    blockTouchCreateMillis = 0;
    blockFor(block);
    if (stopInsideCreate) {
      stopInsideCreate = false;
      stopEffect();
    }
    if (releaseHostInsideCreate) {
      releaseHostInsideCreate = false;
      release();
    }
    return made("touch", touch);
  }

  public void destroyTouchService() {
    com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl made =
        (com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl)
            oldestMade("touch");
    record("destroyTouchService", () -> {
      com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl released =
          releaseCurrentOnDestroy ? touch : made;
      if (releaseOnDestroy && !throwOnTouchDestroy && released != null)
        released.release();
    });
    int block = blockTouchDestroyMillis;
    blockTouchDestroyMillis = 0;
    blockFor(block);
    if (stopInsideDestroy) {
      stopInsideDestroy = false;
      stopEffect();
    }
    if (releaseHostInsideDestroy) {
      releaseHostInsideDestroy = false;
      release();
    }
    if (throwOnTouchDestroy)
      throw new IllegalStateException("destroy failed");
  }

  public com.velkor.lensway.rivozorevoder.services.video.implementation.VideoServiceImpl video;

  public com.velkor.lensway.rivozorevoder.services.video.interfaces.VideoService
  createVideoService() {
    record("createVideoService");
    if (answer == ANSWER_NULL)
      return null;
    video = new com.velkor.lensway.rivozorevoder.services.video.implementation.VideoServiceImpl();
    return video;
  }

  public void destroyVideoService() {
    record("destroyVideoService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public com.velkor.lensway.rivozorevoder.services.audio.implementation.AudioServiceImpl audio;

  public com.velkor.lensway.rivozorevoder.services.audio.interfaces.AudioService createAudioService(
      boolean optionA, boolean optionB) {
    record("createAudioService(" + optionA + ", " + optionB + ")");
    if (answer == ANSWER_NULL)
      return null;
    audio = new com.velkor.lensway.rivozorevoder.services.audio.implementation.AudioServiceImpl();
    return audio;
  }

  public void destroyAudioService() {
    record("destroyAudioService");
  }

  public com.velkor.lensway.rivozorevoder.services.live.implementation
      .LiveStreamingServiceImpl live;

  public com.velkor.lensway.rivozorevoder.services.live.interfaces.LiveStreamingService
  createLiveStreamingService() {
    record("createLiveStreamingService");
    if (answer == ANSWER_NULL)
      return null;
    live = new com.velkor.lensway.rivozorevoder.services.live.implementation
               .LiveStreamingServiceImpl();
    return live;
  }

  public void destroyLiveStreamingService() {
    record("destroyLiveStreamingService");
  }

  public com.velkor.lensway.rivozorevoder.services.uicontrol.implementation
      .UIControlServiceImpl uiControl;

  public com.velkor.lensway.rivozorevoder.services.uicontrol.interfaces.UIControlService
  createUIControlService() {
    record("createUIControlService");
    if (answer == ANSWER_NULL)
      return null;
    uiControl = new com.velkor.lensway.rivozorevoder.services.uicontrol.implementation
                    .UIControlServiceImpl();
    return uiControl;
  }

  public void destroyUIControlService() {
    record("destroyUIControlService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public com.velkor.lensway.rivozorevoder.services.intereffectlinking.implementation
      .InterEffectLinkingServiceImpl linking;

  public com.velkor.lensway.rivozorevoder.services.intereffectlinking.interfaces
      .InterEffectLinkingService
      createInterEffectLinkingService() {
    record("createInterEffectLinkingService");
    if (answer == ANSWER_NULL)
      return null;
    if (forgetMade) {
      return handOver("linking",
          new com.velkor.lensway.rivozorevoder.services.intereffectlinking.implementation
              .InterEffectLinkingServiceImpl());
    }
    linking = new com.velkor.lensway.rivozorevoder.services.intereffectlinking.implementation
                  .InterEffectLinkingServiceImpl();
    return linking;
  }

  public void destroyInterEffectLinkingService() {
    record("destroyInterEffectLinkingService");
  }

  public com.velkor.lensway.rivozorevoder.services.camerashare.implementation
      .CameraShareServiceImpl cameraShare;

  public com.velkor.lensway.rivozorevoder.services.camerashare.interfaces.CameraShareService
  createCameraShareService() {
    record("createCameraShareService");
    if (answer == ANSWER_NULL)
      return null;
    cameraShare = new com.velkor.lensway.rivozorevoder.services.camerashare.implementation
                      .CameraShareServiceImpl();
    return cameraShare;
  }
}
