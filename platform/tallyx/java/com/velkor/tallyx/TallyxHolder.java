package com.velkor.tallyx;

import com.velkor.jni.HybridData;

/** Java side of the shared analytics object; its native peer lives in {@code mHybridData}. */
public class TallyxHolder {
  private final HybridData mHybridData;

  public TallyxHolder(HybridData hybridData) {
    mHybridData = hybridData;
  }
}
