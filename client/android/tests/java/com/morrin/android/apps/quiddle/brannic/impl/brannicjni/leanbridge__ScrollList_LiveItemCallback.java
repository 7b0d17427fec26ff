package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__ScrollList_LiveItemCallback {
  void call(long a0, int a1);
}
