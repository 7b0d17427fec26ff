package com.velkor.lensway.rivozorevoder.testing;

import java.lang.ref.WeakReference;

/** Whether an object can be collected once Java drops it. */
public final class Reachability {
  private static final int COLLECTIONS = 5;

  private Reachability() {}

  public static WeakReference<Object> watch(Object object) {
    return new WeakReference<>(object);
  }

  /** True once the object is gone, after at most five full collections. */
  public static boolean collected(WeakReference<Object> watched) {
    for (int i = 0; i < COLLECTIONS && watched.get() != null; ++i) {
      System.gc();
    }
    return watched.get() == null;
  }
}
