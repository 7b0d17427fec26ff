package com.velkor.graphservice;

import com.velkor.jni.HybridData;

/** A graph schema from FlatBuffers bytes; bad bytes throw IllegalArgumentException. */
public class FlatBufferGraphSchema extends GraphSchema {
  public FlatBufferGraphSchema(byte[] bytes) {
    super(initHybridData(bytes));
  }

  private static native HybridData initHybridData(byte[] bytes);
}
