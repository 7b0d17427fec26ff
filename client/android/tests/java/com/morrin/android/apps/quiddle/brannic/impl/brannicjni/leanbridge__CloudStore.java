package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__CloudStore {
  private leanbridge__CloudStore() {}

  public static native void native_close(long a0);
  public static native void native_addItem(long a0, byte[] a1);
}
