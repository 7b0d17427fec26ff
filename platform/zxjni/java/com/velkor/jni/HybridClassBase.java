package com.velkor.jni;

/** Base of hybrid classes whose objects hold their peer's destructor themselves. */
public abstract class HybridClassBase {
  private final HybridData.Destructor mDestructor = new HybridData.Destructor(this);

  /** Deletes the native peer now; later calls do nothing. */
  protected synchronized void resetNative() {
    mDestructor.destruct();
  }

  /** Whether a native peer is held. */
  protected boolean isNativeValid() {
    return mDestructor.pointer() != 0;
  }
}
