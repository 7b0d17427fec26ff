package com.velkor.ferlan.iface;

import com.velkor.jni.HybridData;

/** Java side of the shared HTTP service; its native peer lives in {@code mHybridData}. */
public class FerlanServiceHolder {
  private final HybridData mHybridData;

  public FerlanServiceHolder(HybridData hybridData) {
    mHybridData = hybridData;
  }
}
