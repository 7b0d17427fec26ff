package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__ScrollList {
  private leanbridge__ScrollList() {}

  public static native void native_close(long a0);
  public static native byte[] native_getGroups(long a0);
  public static native byte[] native_getSuggestions(long a0);
  public static native void native_getItem(long a0, int a1, leanbridge__ScrollList_ItemCallback a2);
  public static native void native_tryGetItem(long a0, int a1, leanbridge__ScrollList_ItemCallback a2);
  public static native void native_getLiveItem(long a0, int a1, leanbridge__ScrollList_LiveItemCallback a2);
  public static native void native_tryGetLiveItem(long a0, int a1, leanbridge__ScrollList_LiveItemCallback a2);
  public static native boolean native_hasMore(long a0);
  public static native void native_loadMore(long a0, leanbridge__ScrollList_StatusCallback a1);
}
