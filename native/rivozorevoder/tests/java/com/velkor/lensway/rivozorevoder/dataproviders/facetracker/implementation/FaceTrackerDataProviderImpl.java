package com.velkor.lensway.rivozorevoder.dataproviders.facetracker.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.dataproviders.facetracker.interfaces.FaceTrackerDataProvider;

/** The face-tracker data provider as Java holds it; every native goes to its peer. */
public class FaceTrackerDataProviderImpl implements FaceTrackerDataProvider {
  private HybridData mHybridData;

  public FaceTrackerDataProviderImpl() {
    mHybridData = initHybrid();
  }

  private static native HybridData initHybrid();

  public native void init(int maxResultAge, int maxWait, int maxQueueAge);

  public native void destroy();

  public native void loadModels(String[] modelFiles, String[] filePaths);

  public native void releaseModels();

  public native boolean isFaceTrackerReady();

  public native void setStillImageCapture(boolean stillImage);

  /** Loads with the given names, each file at `path`; "" or the exception's class and text. */
  public String tryLoadModels(String[] modelFiles, String[] filePaths) {
    try {
      loadModels(modelFiles, filePaths);
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  public void release() {
    mHybridData.resetNative();
  }
}
