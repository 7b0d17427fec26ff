package com.velkor.lensway.rivozorevoder.testing;

/** A native that does nothing, registered by the benchmarks: the floor of a Java-to-native call. */
public final class EmptyNative {
  private EmptyNative() {}

  public static native void nothing(int name, int target, float[] matrix, long timestampNs);

  public static void loop(int times, float[] matrix) {
    for (int i = 0; i < times; ++i) nothing(i, 36197, matrix, i);
  }
}
