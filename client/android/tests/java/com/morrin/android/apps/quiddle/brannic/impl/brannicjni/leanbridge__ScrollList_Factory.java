package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__ScrollList_Factory {
  private leanbridge__ScrollList_Factory() {}

  public static native void native_create(long a0, byte[] a1, int a2, int a3, boolean a4, leanbridge__ScrollList_OnCreatedCallback a5, leanbridge__ScrollList_StatusCallback a6, leanbridge__ScrollList_OnResetCallback a7);
}
