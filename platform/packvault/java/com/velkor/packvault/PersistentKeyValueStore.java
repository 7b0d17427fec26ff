package com.velkor.packvault;

import com.velkor.jni.HybridData;

/** Java handle of a native store; its peer lives in {@code mHybridData}. */
public class PersistentKeyValueStore {
  private final HybridData mHybridData;

  public PersistentKeyValueStore(HybridData hybridData) {
    mHybridData = hybridData;
  }
}
