package com.velkor.graphservice.test;

import com.velkor.jni.HybridClassBase;

/** A hybrid object that holds its peer's destructor itself. */
public class BasePeerObject extends HybridClassBase {
  public BasePeerObject() {}
}
