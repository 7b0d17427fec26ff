package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__QueryPage {
  private leanbridge__QueryPage() {}

  public static native void native_close(long a0);
  public static native void native_getNextQueryPage(long a0, leanbridge__QueryPage_QueryPageCallback a1);
  public static native void native_setPageSize(long a0, int a1);
  public static native byte[] native_queryResponse(long a0);
}
