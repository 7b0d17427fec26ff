package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__Brannic_PollForChangesCallback {
  void call(int a0, int a1, long a2);
}
