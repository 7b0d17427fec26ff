package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__ScrollList_StatusCallback {
  void call(int a0, String a1);
}
