package com.velkor.graphservice.provider;

import com.velkor.ferlan.iface.FerlanServiceHolder;
import com.velkor.graphservice.GraphQLServiceJNI;
import com.velkor.graphservice.GraphSchema;
import com.velkor.jni.HybridData;
import com.velkor.packvault.PersistentKeyValueStore;
import com.velkor.packvault.UnmanagedStore;
import java.util.concurrent.ExecutorService;

/** Makes the consistency and the service stacks of one schema. */
public class GraphQLServiceFactory {
  private final HybridData mHybridData;

  public GraphQLServiceFactory(GraphSchema schema) {
    mHybridData = initHybridData(schema);
  }

  private static native HybridData initHybridData(GraphSchema schema);

  /** The store may be null: nothing is then kept on disk. */
  public native GraphQLConsistencyJNI newGraphQLConsistency(ExecutorService executor,
      UnmanagedStore store);

  /** The key-value store and the consistency may be null. */
  public native GraphQLServiceJNI newGraphQLService(FerlanServiceHolder holder,
      PersistentKeyValueStore keyValueStore, GraphQLConsistencyJNI consistency);
}
