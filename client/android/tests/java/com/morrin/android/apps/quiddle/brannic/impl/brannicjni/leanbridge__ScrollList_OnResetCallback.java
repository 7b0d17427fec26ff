package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__ScrollList_OnResetCallback {
  void call();
}
