package com.velkor.jni.test;

import com.velkor.jni.HybridClassBase;

/** A hybrid object that holds its peer's destructor itself. */
public final class TestHybrid extends HybridClassBase {
  public void reset() {
    resetNative();
  }

  public boolean valid() {
    return isNativeValid();
  }
}
