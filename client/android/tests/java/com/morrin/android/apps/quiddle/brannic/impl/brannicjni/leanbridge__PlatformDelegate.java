package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

public interface leanbridge__PlatformDelegate {
  void execute(long delayMillis, long taskHandle);
  boolean hasBrannicLock();
  boolean isOnline();
  void listenForNetworkStatusChange(long callbackHandle);
  void doHttpRequest(long contextHandle);
}
