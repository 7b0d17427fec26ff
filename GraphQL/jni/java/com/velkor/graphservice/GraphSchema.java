package com.velkor.graphservice;

import com.velkor.jni.HybridData;

/** A graph schema; its native peer gives the schema that queries and builders refer to. */
public abstract class GraphSchema {
  private final HybridData mHybridData;

  protected GraphSchema(HybridData hybridData) {
    mHybridData = hybridData;
  }
}
