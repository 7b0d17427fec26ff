package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__QueryPage_QueryPageCallback {
  void call(long a0);
}
