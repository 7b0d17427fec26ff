package com.velkor.lensway.rivozorevoder.dataproviders.opticalflow.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.dataproviders.opticalflow.interfaces.OpticalFlowProvider;

/** The optical-flow provider as Java holds it. */
public class OpticalFlowProviderImpl implements OpticalFlowProvider {
  private HybridData mHybridData;

  public OpticalFlowProviderImpl() {
    mHybridData = initHybrid();
  }

  private static native HybridData initHybrid();

  public native void destroy();

  public void release() {
    mHybridData.resetNative();
  }
}
