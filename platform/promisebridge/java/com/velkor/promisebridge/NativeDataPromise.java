package com.velkor.promisebridge;

import java.lang.ref.Cleaner;

/**
 * A native request that Java answers once, from any thread: {@link #resolve} with the value or
 * {@link #reject} with a message. A promise collected unanswered releases its native side, whose
 * waiter then learns that no answer will come.
 */
public final class NativeDataPromise {
  private static final Cleaner CLEANER = Cleaner.create();

  private final Handle mHandle;

  private NativeDataPromise(long pointer) {
    mHandle = new Handle(pointer);
    CLEANER.register(this, mHandle);
  }

  /** Completes the request; a second answer throws. */
  public void resolve(Object value) {
    synchronized (mHandle) {
      nativeResolve(mHandle.pointer, value);
      mHandle.pointer = 0;
    }
  }

  /** Fails the request with the message; a second answer throws. */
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
