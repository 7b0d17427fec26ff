package com.velkor.graphservice;

import com.velkor.jni.HybridData;

/** Builds one tree field by field; every setter returns this builder. */
public class TreeBuilder {
  private final HybridData mHybridData;

  public TreeBuilder() {
    mHybridData = initHybridData();
  }

  private static native HybridData initHybridData();

  public native <T extends Tree> T getResult(Class<T> type);

  public native TreeBuilder setBoolean(String name, Boolean value);

  public native TreeBuilder setDouble(String name, Double value);

  public native TreeBuilder setInt(String name, Integer value);

  /** Seconds since the epoch. */
  public native TreeBuilder setTime(String name, Long value);

  public native TreeBuilder setString(String name, String value);

  public native TreeBuilder setBooleanList(String name, Iterable<Boolean> values);

  public native TreeBuilder setDoubleList(String name, Iterable<Double> values);

  public native TreeBuilder setIntList(String name, Iterable<Integer> values);

  public native TreeBuilder setTimeList(String name, Iterable<Long> values);

  public native TreeBuilder setStringList(String name, Iterable<String> values);

  public native TreeBuilder setTree(String name, Tree value);

  public native TreeBuilder setTreeList(String name, Iterable<? extends Tree> values);
}
