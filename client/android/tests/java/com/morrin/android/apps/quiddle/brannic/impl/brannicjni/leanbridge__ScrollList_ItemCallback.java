package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__ScrollList_ItemCallback {
  void call(byte[] a0, int a1);
}
