package com.velkor.graphservice;

import com.velkor.graphservice.interfaces.GraphQLQuery;
import com.velkor.graphservice.interfaces.GraphQLService;
import com.velkor.jni.HybridData;
import java.util.concurrent.Executor;

/** Runs queries through the native service stack. */
public class GraphQLServiceJNI implements GraphQLService {
  private final HybridData mHybridData;

  public GraphQLServiceJNI(HybridData hybridData) {
    mHybridData = hybridData;
  }

  /** The hints may be null; they then stay as an earlier call left them on the query. */
  public native GraphQLService.Token handleQuery(GraphQLQuery query,
      GraphQLService.ConfigHints hints, GraphQLService.DataCallbacks callbacks,
      Executor executor);

  /** Null when the service has no paginator; the error then reaches the callbacks. */
  public native GraphQLService.Token loadNextPageForKey(String key, int count,
      GraphQLService.OperationCallbacks callbacks, Executor executor);
}
