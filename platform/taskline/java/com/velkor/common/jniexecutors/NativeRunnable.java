package com.velkor.common.jniexecutors;

/** Runs the queued tasks of a native serial executor once, on whatever thread runs it. */
public final class NativeRunnable implements Runnable {
  private long mHandle;

  NativeRunnable(long handle) {
    mHandle = handle;
  }

  @Override
  public void run() {
    long handle;
    synchronized (this) {
      handle = mHandle;
      mHandle = 0;
    }
    if (handle != 0) {
      runNative(handle);
    }
  }

  private static native void runNative(long handle);
}
