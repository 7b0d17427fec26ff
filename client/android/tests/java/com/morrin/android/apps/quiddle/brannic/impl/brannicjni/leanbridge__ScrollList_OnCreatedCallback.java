package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__ScrollList_OnCreatedCallback {
  void call(int a0, String a1, boolean a2, long a3);
}
