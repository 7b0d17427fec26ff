package com.velkor.graphservice.test;

import com.velkor.graphservice.Tree;
import com.velkor.jni.HybridData;

/** A caller's own tree class, as Java code passes one in. */
public class SubTree extends Tree {
  public SubTree(HybridData hybridData) {
    super(hybridData);
  }
}
