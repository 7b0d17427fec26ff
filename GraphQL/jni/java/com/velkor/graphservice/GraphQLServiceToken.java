package com.velkor.graphservice;

import com.velkor.graphservice.interfaces.GraphQLService;
import com.velkor.jni.HybridData;

/** Cancels a query of the native service. */
public class GraphQLServiceToken implements GraphQLService.Token {
  private final HybridData mHybridData;

  public GraphQLServiceToken(HybridData hybridData) {
    mHybridData = hybridData;
  }

  @Override
  public native void cancel();
}
