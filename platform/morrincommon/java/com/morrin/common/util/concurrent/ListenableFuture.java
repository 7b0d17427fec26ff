package com.morrin.common.util.concurrent;

import java.util.concurrent.Executor;
import java.util.concurrent.Future;

/** A future that runs listeners once it is done. */
public interface ListenableFuture<V> extends Future<V> {
  void addListener(Runnable listener, Executor executor);
}
