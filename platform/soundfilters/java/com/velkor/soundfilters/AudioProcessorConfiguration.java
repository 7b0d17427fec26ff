package com.velkor.soundfilters;

import com.velkor.jni.HybridData;

/** One microphone processor: its name and its parameters in the order they were added. */
public class AudioProcessorConfiguration {
  private final HybridData mHybridData;

  private AudioProcessorConfiguration(HybridData hybridData) {
    mHybridData = hybridData;
  }

  public native String getName();

  public native String[] getParameterNames();

  public native double[] getParameterValues();
}
