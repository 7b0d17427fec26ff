package com.velkor.graphservice.test;

import com.velkor.graphservice.Tree;

/** A tree class without the constructor that takes a HybridData. */
public class NoHybridConstructor extends Tree {
  public NoHybridConstructor() {
    super(null);
  }
}
