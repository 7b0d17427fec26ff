package com.velkor.ruvex.modules.mobileconfig;

import com.velkor.common.jniexecutors.AndroidAsyncExecutorFactory;
import com.velkor.ferlan.iface.FerlanServiceHolder;
import com.velkor.jni.HybridData;
import com.velkor.tallyx.TallyxHolder;

/**
 * The module that owns the mobile-configuration context manager; the manager is its native
 * peer, built by {@link #initHybrid}. The module framework loads libconfigmodule first.
 */
public class MobileConfigModule {
  private final HybridData mHybridData;

  public MobileConfigModule(
      FerlanServiceHolder ferlanServiceHolder,
      TallyxHolder tallyxHolder,
      AndroidAsyncExecutorFactory executorFactory,
      String s1,
      String s2,
      String s3,
      String s4,
      String s5,
      int value,
      boolean flag) {
    mHybridData =
        initHybrid(
            ferlanServiceHolder, tallyxHolder, executorFactory, s1, s2, s3, s4, s5, value, flag);
  }

  private static native HybridData initHybrid(
      FerlanServiceHolder ferlanServiceHolder,
      TallyxHolder tallyxHolder,
      AndroidAsyncExecutorFactory executorFactory,
      String s1,
      String s2,
      String s3,
      String s4,
      String s5,
      int value,
      boolean flag);
}
