package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.jni.HybridData;

/** A hybrid service object; its peer is made by the static native initHybrid. */
public class TestServiceImpl implements TestService {
  private HybridData mHybridData;

  public TestServiceImpl() {
    mHybridData = initHybrid();
  }

  private TestServiceImpl(HybridData hybridData) {
    mHybridData = hybridData;
  }

  public static TestServiceImpl withoutPeer() {
    return new TestServiceImpl(null);
  }

  private static native HybridData initHybrid();
}
