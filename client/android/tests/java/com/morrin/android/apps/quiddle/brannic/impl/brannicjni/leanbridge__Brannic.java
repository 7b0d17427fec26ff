package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// Bridge class: its natives are registered by the library's load hook.
public final class leanbridge__Brannic {
  private leanbridge__Brannic() {}

  public static native void native_close(long a0);
  public static native void native_initialize(long a0, long a1, byte[] a2, leanbridge__Brannic_InitializeCallback a3);
  public static native void native_shutdown(long a0);
  public static native boolean native_hasShutdown(long a0);
  public static native void native_queryAll(long a0, byte[] a1, byte[] a2, leanbridge__Brannic_ItemQueryCallback a3);
  public static native void native_queryByIds(long a0, byte[] a1, leanbridge__Brannic_ItemQueryCallback a2);
  public static native void native_queryPaged(long a0, byte[] a1, byte[] a2, leanbridge__Brannic_QueryPageCallback a3);
  public static native void native_queryTeamFenwels(long a0, byte[] a1, byte[] a2, leanbridge__Brannic_ItemQueryCallback a3);
  public static native void native_pollForChanges(long a0, leanbridge__Brannic_PollForChangesCallback a1);
  public static native void native_update(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_remove(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_delete(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_emptyTrash(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_create(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_updateTeamFenwel(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_deleteTeamFenwel(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_createTeamFenwel(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_copy(long a0, byte[] a1, leanbridge__Brannic_MutateItemCallback a2);
  public static native void native_getAccount(long a0, leanbridge__Brannic_GetAccountCallback a1);
  public static native long native_registerChangeNotifyObserver(long a0, leanbridge__Brannic_ListChangesCallback a1);
  public static native void native_unregisterChangeNotifyObserver(long a0, long a1);
  public static native void native_migrateItemsForTest(long a0, leanbridge__Brannic_MigrateItemIterator a1, leanbridge__Brannic_VoidCallback a2);
  public static native void native_setFullCacheCorpusForTest(long a0, leanbridge__Brannic_VoidCallback a1);
}
