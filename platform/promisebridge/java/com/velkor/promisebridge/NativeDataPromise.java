package com.velkor.promisebridge;

import java.lang.ref.Cleaner;

/**
 * A native request that Java answers from any thread: {@link #resolve} with a value (some
 * requests take several, such as an asset's chunks) or {@link #reject} with a message, which
 * ends it. The native side lives until the promise is rejected or collected; a promise
 * collected unanswered tells its waiter that no answer will come.
 */
public final class NativeDataPromise {
  private static final Cleaner CLEANER = Cleaner.create();

  private final Handle mHandle;

  private NativeDataPromise(long pointer) {
    mHandle = new Handle(pointer);
    CLEANER.register(this, mHandle);
  }

  /** Answers the request; a request that takes one value throws on a second. */
  public void resolve(Object value) {
    synchronized (mHandle) {
      nativeResolve(mHandle.pointer, value);
    }
  }

  /** Fails the request with the message and ends it; a later answer throws. */
  public void reject(String message) {
    synchronized (mHandle) {
      nativeReject(mHandle.pointer, message);
      mHandle.pointer = 0;
    }
  }

  /** The native side's address; cleared once answered or released. */
  private static final class Handle implements Runnable {
    long pointer;

    Handle(long pointer) {
      this.pointer = pointer;
    }

    @Override
    public synchronized void run() {
      long held = pointer;
      pointer = 0;
      if (held != 0) {
        nativeRelease(held);
      }
    }
  }

  private static native void nativeResolve(long pointer, Object value);

  private static native void nativeReject(long pointer, String message);

  private static native void nativeRelease(long pointer);
}
