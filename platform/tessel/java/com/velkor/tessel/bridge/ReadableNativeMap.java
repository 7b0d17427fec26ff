package com.velkor.tessel.bridge;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * A map handed to native code, which moves its content out. Values: null, Boolean, Integer,
 * Long, Double, String, List and Map of such values.
 */
public class ReadableNativeMap {
  private final Map<Object, Object> mEntries;

  public ReadableNativeMap(Map<?, ?> entries) {
    mEntries = new LinkedHashMap<>(entries);
  }

  /** The entries; native code empties the map as it takes them. */
  Map<Object, Object> entries() {
    return mEntries;
  }
}
