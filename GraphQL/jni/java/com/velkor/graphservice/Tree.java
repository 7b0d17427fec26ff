package com.velkor.graphservice;

import com.morrin.common.collect.ImmutableList;
import com.velkor.jni.HybridData;

/** A read-only result tree; every getter reads one field of the native tree by name. */
public class Tree {
  private final HybridData mHybridData;

  public Tree(HybridData hybridData) {
    mHybridData = hybridData;
  }

  public native String getTypeName();

  public native boolean getBooleanValue(String name);

  public native double getDoubleValue(String name);

  public native int getIntValue(String name);

  /** Seconds since the epoch. */
  public native long getTimeValue(String name);

  public native Boolean getBoolean(String name);

  public native Double getDouble(String name);

  public native Integer getInt(String name);

  public native Long getTime(String name);

  public native String getString(String name);

  public native ImmutableList<Boolean> getBooleanList(String name);

  public native ImmutableList<Double> getDoubleList(String name);

  public native ImmutableList<Integer> getIntList(String name);

  public native ImmutableList<Long> getTimeList(String name);

  public native ImmutableList<String> getStringList(String name);

  public native <T extends Tree> T getTree(String name, Class<T> type);

  public native <T extends Tree> T[] getTreeArray(String name, Class<T> type);

  @Override
  public native String toString();
}
