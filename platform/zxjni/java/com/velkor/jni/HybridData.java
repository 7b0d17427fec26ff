package com.velkor.jni;

import java.lang.ref.Cleaner;

/**
 * Holder of a native peer for a Java object that keeps it in a field "mHybridData". The peer is
 * deleted when {@link #resetNative} is called or when this holder is collected.
 */
public class HybridData {
  static final Cleaner CLEANER = Cleaner.create();

  private final Destructor mDestructor = new Destructor(this);

  /** Deletes the native peer now; later calls do nothing. */
  public synchronized void resetNative() {
    mDestructor.destruct();
  }

  /** Whether a native peer is held. */
  public boolean isValid() {
    return mDestructor.pointer() != 0;
  }

  /** Owns the peer's address; native code stores it in {@code mNativePointer}. */
  public static class Destructor implements Runnable {
    private volatile long mNativePointer;

    /** Deletes the peer once {@code referent} is unreachable, if nothing deleted it before. */
    Destructor(Object referent) {
      CLEANER.register(referent, this);
    }

    long pointer() {
      return mNativePointer;
    }

    synchronized void destruct() {
      long pointer = mNativePointer;
      mNativePointer = 0;
      if (pointer != 0) {
        deleteNative(pointer);
      }
    }

    @Override
    public void run() {
      destruct();
    }

    static native void deleteNative(long pointer);
  }
}
