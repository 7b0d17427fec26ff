package com.morrin.common.collect;

import java.util.AbstractList;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.RandomAccess;

/** A list that never changes once built; null elements are allowed, as native code may add them. */
public final class ImmutableList<E> extends AbstractList<E> implements RandomAccess {
  private static final ImmutableList<Object> EMPTY = new ImmutableList<>(new Object[0]);

  private final Object[] mElements;

  private ImmutableList(Object[] elements) {
    mElements = elements;
  }

  @SuppressWarnings("unchecked")
  public static <E> ImmutableList<E> of() {
    return (ImmutableList<E>) EMPTY;
  }

  @SafeVarargs
  public static <E> ImmutableList<E> of(E... elements) {
    return new ImmutableList<>(Arrays.copyOf(elements, elements.length, Object[].class));
  }

  public static <E> Builder<E> builder() {
    return new Builder<>();
  }

  @Override
  @SuppressWarnings("unchecked")
  public E get(int index) {
    return (E) mElements[index];
  }

  @Override
  public int size() {
    return mElements.length;
  }

  /** Collects elements in order. */
  public static final class Builder<E> {
    private final List<Object> mElements = new ArrayList<>();

    public Builder() {}

    public Builder<E> add(E element) {
      mElements.add(element);
      return this;
    }

    public ImmutableList<E> build() {
      return mElements.isEmpty() ? of() : new ImmutableList<>(mElements.toArray());
    }
  }
}
