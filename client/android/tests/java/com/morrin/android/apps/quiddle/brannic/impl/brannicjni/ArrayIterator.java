package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Serialized items one after another, then empty arrays; can be made to throw at one position.
public final class ArrayIterator implements leanbridge__Brannic_MigrateItemIterator {
  private final byte[][] items;
  private final int throwAt;
  private int next;

  public ArrayIterator(byte[][] items, int throwAt) {
    this.items = items;
    this.throwAt = throwAt;
  }

  @Override
  public byte[] next() {
    int index = next++;
    if (index == throwAt) throw new IllegalStateException("iterator made to throw");
    return index < items.length ? items[index] : new byte[0];
  }

  public int calls() {
    return next;
  }
}
