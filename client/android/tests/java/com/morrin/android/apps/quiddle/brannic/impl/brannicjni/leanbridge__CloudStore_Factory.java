package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__CloudStore_Factory {
  private leanbridge__CloudStore_Factory() {}

  public static native long native_createReal(byte[] a0, leanbridge__PlatformDelegate a1);
  public static native long native_createFake();
}
