package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__Brannic_InitializeCallback {
  void call(int a0);
}
