package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__LiveItem_Factory {
  private leanbridge__LiveItem_Factory() {}

  public static native long native_create(byte[] a0);
}
