package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__PlatformDelegate_NetworkStatusChangeCallback {
  private leanbridge__PlatformDelegate_NetworkStatusChangeCallback() {}

  public static native void native_close(long a0);
  public static native void native_call(long a0, boolean a1);
}
