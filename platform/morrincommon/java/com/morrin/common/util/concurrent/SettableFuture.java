package com.morrin.common.util.concurrent;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CancellationException;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Executor;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;

/** A future completed by whoever holds it: the first set, setException or cancel wins. */
public final class SettableFuture<V> implements ListenableFuture<V> {
  private final Object mLock = new Object();
  private boolean mDone;
  private boolean mCancelled;
  private V mValue;
  private Throwable mFailure;
  private final List<Runnable> mListeners = new ArrayList<>();

  private SettableFuture() {}

  public static <V> SettableFuture<V> create() {
    return new SettableFuture<>();
  }

  public boolean set(V value) {
    return complete(value, null, false);
  }

  public boolean setException(Throwable failure) {
    if (failure == null) {
      throw new NullPointerException("failure");
    }
    return complete(null, failure, false);
  }

  @Override
  public boolean cancel(boolean mayInterruptIfRunning) {
    return complete(null, null, true);
  }

  private boolean complete(V value, Throwable failure, boolean cancelled) {
    List<Runnable> listeners;
    synchronized (mLock) {
      if (mDone) {
        return false;
      }
      mDone = true;
      mValue = value;
      mFailure = failure;
      mCancelled = cancelled;
      mLock.notifyAll();
      listeners = new ArrayList<>(mListeners);
      mListeners.clear();
    }
    for (Runnable listener : listeners) {
      listener.run();
    }
    return true;
  }

  @Override
  public void addListener(Runnable listener, Executor executor) {
    Runnable task = () -> executor.execute(listener);
    synchronized (mLock) {
      if (!mDone) {
        mListeners.add(task);
        return;
      }
    }
    task.run();
  }

  @Override
  public boolean isCancelled() {
    synchronized (mLock) {
      return mCancelled;
    }
  }

  @Override
  public boolean isDone() {
    synchronized (mLock) {
      return mDone;
    }
  }

  @Override
  public V get() throws InterruptedException, ExecutionException {
    synchronized (mLock) {
      while (!mDone) {
        mLock.wait();
      }
      return result();
    }
  }

  @Override
  public V get(long timeout, TimeUnit unit)
      throws InterruptedException, ExecutionException, TimeoutException {
    long deadline = System.nanoTime() + unit.toNanos(timeout);
    synchronized (mLock) {
      while (!mDone) {
        long left = deadline - System.nanoTime();
        if (left <= 0) {
          throw new TimeoutException();
        }
        TimeUnit.NANOSECONDS.timedWait(mLock, left);
      }
      return result();
    }
  }

  private V result() throws ExecutionException {
    if (mCancelled) {
      throw new CancellationException();
    }
    if (mFailure != null) {
      throw new ExecutionException(mFailure);
    }
    return mValue;
  }
}
