package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__PlatformDelegate_Task {
  private leanbridge__PlatformDelegate_Task() {}

  public static native void native_run(long a0);
  public static native void native_close(long a0);
}
