package com.velkor.jni;

import java.util.Iterator;
import java.util.Map;

/** Walks a Map for native code: each true {@link #hasNext} leaves the entry in two fields. */
public class MapIteratorHelper {
  private final Iterator<? extends Map.Entry<?, ?>> mIterator;
  private Object mKey;
  private Object mValue;

  public MapIteratorHelper(Map<?, ?> map) {
    mIterator = map.entrySet().iterator();
  }

  boolean hasNext() {
    if (mIterator.hasNext()) {
      Map.Entry<?, ?> entry = mIterator.next();
      mKey = entry.getKey();
      mValue = entry.getValue();
      return true;
    }
    mKey = null;
    mValue = null;
    return false;
  }
}
