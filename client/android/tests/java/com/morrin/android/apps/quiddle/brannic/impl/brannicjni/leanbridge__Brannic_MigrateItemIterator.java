package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__Brannic_MigrateItemIterator {
  byte[] next();
}
