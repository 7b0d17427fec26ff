package com.velkor.graphservice;

import com.velkor.jni.HybridData;

/** Holder of the tree-shape resolver type. */
public final class TreeShape {
  private TreeShape() {}

  /** Tells which fields the result trees of a query expose. */
  public static class Resolver {
    private final HybridData mHybridData;

    public Resolver(HybridData hybridData) {
      mHybridData = hybridData;
    }
  }
}
