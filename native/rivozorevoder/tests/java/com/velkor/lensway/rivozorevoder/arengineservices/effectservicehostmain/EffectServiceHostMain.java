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

  public final List<String> calls = new ArrayList<>();
  public int answer = ANSWER_OBJECT;
  public boolean throwOnDestroy;

  public EffectServiceHostMain() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void stopEffect();

  public void setManifest(EffectManifest manifest) {
    calls.add("setManifest(" + manifest.first + ", " + manifest.second + ")");
  }

  public TestService createTestService() {
    calls.add("createTestService");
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

  /** The data providers made last, for the tests to reach; null answers leave them as they were. */
  public FaceTrackerDataProviderImpl faceTracker;

  public FaceTrackerDataProvider createFaceTrackerDataProvider() {
    calls.add("createFaceTrackerDataProvider");
    if (answer == ANSWER_NULL) return null;
    faceTracker = new FaceTrackerDataProviderImpl();
    return faceTracker;
  }

  public void destroyFaceTrackerDataProvider() {
    calls.add("destroyFaceTrackerDataProvider");
  }

  public MotionDataProviderImpl motion;
  public SpeedDataProviderImpl speed;
  public OpticalFlowProviderImpl opticalFlow;
  public SegmentationDataProviderImpl segmentation;
  /** The timings the segmentation provider is initialised with when the host makes it. */
  public int[] segmentationInit = {60000000, 5000000, 60000000};

  public MotionDataProvider createMotionDataProvider() {
    calls.add("createMotionDataProvider");
    if (answer == ANSWER_NULL) return null;
    motion = new MotionDataProviderImpl();
    return motion;
  }

  public void destroyMotionDataProvider() {
    calls.add("destroyMotionDataProvider");
  }

  public SpeedDataProvider createSpeedDataProvider() {
    calls.add("createSpeedDataProvider");
    if (answer == ANSWER_NULL) return null;
    speed = new SpeedDataProviderImpl();
    return speed;
  }

  public void destroySpeedDataProvider() {
    calls.add("destroySpeedDataProvider");
  }

  public OpticalFlowProvider createOpticalFlowProvider() {
    calls.add("createOpticalFlowProvider");
    if (answer == ANSWER_NULL) return null;
    opticalFlow = new OpticalFlowProviderImpl();
    return opticalFlow;
  }

  public void destroyOpticalFlowProvider() {
    calls.add("destroyOpticalFlowProvider");
  }

  public SegmentationDataProvider createSegmentationDataProvider() {
    calls.add("createSegmentationDataProvider");
    if (answer == ANSWER_NULL) return null;
    segmentation = new SegmentationDataProviderImpl();
    segmentation.init(segmentationInit[0], segmentationInit[1], segmentationInit[2]);
    return segmentation;
  }

  public void destroySegmentationDataProvider() {
    calls.add("destroySegmentationDataProvider");
  }

  public void destroyTestService() {
    calls.add("destroyTestService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public String callLog() {
    return String.join(",", calls);
  }

  /** Only the calls whose text starts with `prefix`. */
  public String callLogOf(String prefix) {
    List<String> chosen = new ArrayList<>();
    for (String call : calls) {
      if (call.startsWith(prefix)) chosen.add(call);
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
}
