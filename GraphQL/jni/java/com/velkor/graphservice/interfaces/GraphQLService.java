package com.velkor.graphservice.interfaces;

import com.velkor.ferlan.ferlanutils.FerlanErrorException;

/** The types a GraphQL service is called with. */
public interface GraphQLService {
  /** Stops a query. */
  interface Token {
    void cancel();
  }

  /** Results of a query, on the executor given with it; onUpdate may come several times. */
  interface DataCallbacks {
    void onUpdate(Object tree, Summary summary);

    void onError(FerlanErrorException error);
  }

  /** The outcome of an operation that gives no tree. */
  interface OperationCallbacks {
    void onSuccess();

    void onError(FerlanErrorException error);
  }

  /** How old cached answers may be, in seconds, and whether a fresh answer ends the query. */
  class ConfigHints {
    public int cacheTtlSeconds;
    public int freshCacheTtlSeconds;
    public boolean terminateAfterFreshResponse;

    public ConfigHints(int cacheTtlSeconds, int freshCacheTtlSeconds,
        boolean terminateAfterFreshResponse) {
      this.cacheTtlSeconds = cacheTtlSeconds;
      this.freshCacheTtlSeconds = freshCacheTtlSeconds;
      this.terminateAfterFreshResponse = terminateAfterFreshResponse;
    }
  }
}
