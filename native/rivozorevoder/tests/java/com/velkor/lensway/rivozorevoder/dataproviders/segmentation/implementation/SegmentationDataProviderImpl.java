package com.velkor.lensway.rivozorevoder.dataproviders.segmentation.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.dataproviders.segmentation.interfaces.SegmentationDataProvider;
import java.nio.ByteBuffer;

/** The segmentation provider as Java holds it; every native goes to its peer. */
public class SegmentationDataProviderImpl implements SegmentationDataProvider {
  private HybridData mHybridData;

  public SegmentationDataProviderImpl() {
    mHybridData = initHybrid();
  }

  private static native HybridData initHybrid();

  public native void init(int maxResultAge, int maxWait, int maxQueueAge);

  public native void destroy();

  public native void loadModels(String initNetPath, String predictNetPath);

  public native void releaseModels();

  public String tryLoadModels(String initNetPath, String predictNetPath) {
    try {
      loadModels(initNetPath, predictNetPath);
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  /** A direct buffer holding `bytes`, as the camera hands out its planes. */
  public static ByteBuffer direct(byte[] bytes) {
    ByteBuffer buffer = ByteBuffer.allocateDirect(bytes.length);
    buffer.put(bytes);
    buffer.rewind();
    return buffer;
  }

  public void release() {
    mHybridData.resetNative();
  }
}
