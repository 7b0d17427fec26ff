package com.velkor.graphservice.provider;

import com.morrin.common.util.concurrent.ListenableFuture;
import com.velkor.graphservice.Tree;
import com.velkor.graphservice.interfaces.GraphQLService;
import com.velkor.jni.HybridData;
import java.util.Map;
import java.util.concurrent.Executor;
import java.util.concurrent.ExecutorService;

/** The graph-store consistency; its store runs on the executor service it was made with. */
public class GraphQLConsistencyJNI {
  private final HybridData mHybridData;
  private final ExecutorService mExecutorService;

  public GraphQLConsistencyJNI(HybridData hybridData, ExecutorService executorService) {
    mHybridData = hybridData;
    mExecutorService = executorService;
  }

  /** The executor service the store runs on; publishImmediately belongs on it. */
  public ExecutorService getExecutorService() {
    return mExecutorService;
  }

  public native <T extends Tree> ListenableFuture<T> lookup(Tree tree, Class<T> type);

  public native GraphQLService.Token subscribe(Tree tree, GraphQLService.DataCallbacks callbacks,
      Executor executor, Class<? extends Tree> type);

  /** Primary key to field name to value (String, Integer, Double, Boolean, Long seconds). */
  public native Void publishImmediately(Map<String, Map<String, Object>> records);

  public native ListenableFuture<Void> publish(Tree tree);
}
