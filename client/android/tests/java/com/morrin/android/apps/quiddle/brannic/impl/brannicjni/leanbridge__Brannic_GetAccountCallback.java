package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__Brannic_GetAccountCallback {
  void call(int a0, byte[] a1);
}
