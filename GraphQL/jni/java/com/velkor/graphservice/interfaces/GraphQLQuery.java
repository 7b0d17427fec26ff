package com.velkor.graphservice.interfaces;

import com.velkor.jni.HybridData;

/** A query as built by GraphQLQueryBuilder. */
public class GraphQLQuery {
  private final HybridData mHybridData;

  public GraphQLQuery(HybridData hybridData) {
    mHybridData = hybridData;
  }

  public native String queryName();
}
