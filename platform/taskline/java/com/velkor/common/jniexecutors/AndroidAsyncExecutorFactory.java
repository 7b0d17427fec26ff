package com.velkor.common.jniexecutors;

import com.velkor.jni.HybridData;

/** Java side of the serial executor factory; its native peer lives in {@code mHybridData}. */
public class AndroidAsyncExecutorFactory {
  private final HybridData mHybridData;

  public AndroidAsyncExecutorFactory(HybridData hybridData) {
    mHybridData = hybridData;
  }
}
