package com.velkor.jni.test;

import com.velkor.jni.HybridData;
import java.util.Map;

/** A hybrid object that keeps its holder in "mHybridData"; its natives run on the peer. */
public final class HybridSubject {
  private HybridData mHybridData;

  public HybridSubject() {
    mHybridData = initHybrid();
  }

  public HybridSubject(HybridData hybridData) {
    mHybridData = hybridData;
  }

  static HybridSubject withoutHolder() {
    return new HybridSubject((HybridData) null);
  }

  static native HybridData initHybrid();

  native int value();

  native String joinEntries(Map<?, ?> map);

  void reset() {
    mHybridData.resetNative();
  }

  HybridData holder() {
    return mHybridData;
  }

  /** What value() leaves in Java: its result or the class and message of what it threw. */
  String tryValue() {
    try {
      return Integer.toString(value());
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }
}
