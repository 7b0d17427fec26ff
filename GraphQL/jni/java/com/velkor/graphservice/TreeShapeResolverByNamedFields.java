package com.velkor.graphservice;

import com.velkor.jni.HybridData;

/** Resolvers of the named queries of a schema. */
public class TreeShapeResolverByNamedFields {
  private final HybridData mHybridData;

  public TreeShapeResolverByNamedFields(FlatBufferGraphSchema schema) {
    mHybridData = initHybridData(schema);
  }

  private static native HybridData initHybridData(FlatBufferGraphSchema schema);

  /** Throws IllegalArgumentException for a query the schema does not name. */
  public native TreeShape.Resolver get(String queryName);
}
