package com.velkor.graphservice;

import com.velkor.graphservice.interfaces.GraphQLQuery;
import com.velkor.jni.HybridData;
import com.velkor.tessel.bridge.ReadableNativeMap;

/** Collects a query's parameters; every getResult makes a new query. */
public class GraphQLQueryBuilder {
  private final HybridData mHybridData;

  /**
   * @param queryText the query's text
   * @param queryId the query's identifier
   * @param queryName the name of the query
   * @param resultFieldName when not null, results are delivered as the sub-tree of this field
   */
  public GraphQLQueryBuilder(GraphSchema schema, String queryText, String queryId,
      String queryName, TreeShape.Resolver resolver, Class<? extends Tree> treeClass,
      String resultFieldName) {
    mHybridData = initHybridData(schema, queryText, queryId, queryName, resolver, treeClass,
        resultFieldName);
  }

  private static native HybridData initHybridData(GraphSchema schema, String queryText,
      String queryId, String queryName, TreeShape.Resolver resolver, Class<?> treeClass,
      String resultFieldName);

  public native GraphQLQuery getResult();

  public native GraphQLQueryBuilder setNativeParamMap(ReadableNativeMap parameters);
}
