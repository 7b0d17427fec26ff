package com.velkor.jni;

import java.util.Iterator;

/** Walks an Iterable for native code: each true {@link #hasNext} leaves the element in a field. */
public class IteratorHelper {
  private final Iterator<?> mIterator;
  private Object mElement;

  public IteratorHelper(Iterator<?> iterator) {
    mIterator = iterator;
  }

  public IteratorHelper(Iterable<?> iterable) {
    mIterator = iterable.iterator();
  }

  boolean hasNext() {
    if (mIterator.hasNext()) {
      mElement = mIterator.next();
      return true;
    }
    mElement = null;
    return false;
  }
}
