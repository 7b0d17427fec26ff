package com.velkor.packvault;

import com.velkor.jni.HybridData;

/** Java handle of a native store; its peer lives in {@code mHybridData}. */
public class UnmanagedStore {
  private final HybridData mHybridData;

  public UnmanagedStore(HybridData hybridData) {
    mHybridData = hybridData;
  }
}
