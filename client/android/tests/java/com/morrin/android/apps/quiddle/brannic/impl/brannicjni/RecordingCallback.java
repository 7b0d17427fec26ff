package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

import java.util.ArrayList;
import java.util.List;

// Every callback interface of the bridge at once: each call is recorded with its arguments; one
// call can be made to throw after it is recorded.
public final class RecordingCallback
    implements leanbridge__Brannic_GetAccountCallback,
        leanbridge__Brannic_InitializeCallback,
        leanbridge__Brannic_ItemQueryCallback,
        leanbridge__Brannic_ListChangesCallback,
        leanbridge__Brannic_MutateItemCallback,
        leanbridge__Brannic_PollForChangesCallback,
        leanbridge__Brannic_QueryPageCallback,
        leanbridge__Brannic_VoidCallback,
        leanbridge__QueryPage_QueryPageCallback,
        leanbridge__ScrollList_ItemCallback,
        leanbridge__ScrollList_LiveItemCallback,
        leanbridge__ScrollList_OnCreatedCallback,
        leanbridge__ScrollList_OnResetCallback,
        leanbridge__ScrollList_StatusCallback {
  private final List<Object[]> calls = new ArrayList<>();
  private boolean throwNext;

  public synchronized void throwOnNextCall() {
    throwNext = true;
  }

  public synchronized int count() {
    return calls.size();
  }

  public synchronized Object[] get(int index) {
    return calls.get(index);
  }

  // Waits for the call with this index; null when it has not come within the time limit.
  public synchronized Object[] await(int index, long timeoutMillis) throws InterruptedException {
    long end = System.nanoTime() + timeoutMillis * 1_000_000L;
    while (calls.size() <= index) {
      long left = (end - System.nanoTime()) / 1_000_000L;
      if (left <= 0) return null;
      wait(left);
    }
    return calls.get(index);
  }

  private synchronized void record(Object... arguments) {
    calls.add(arguments);
    notifyAll();
    if (throwNext) {
      throwNext = false;
      throw new IllegalStateException("callback made to throw");
    }
  }

  @Override public void call(int status, byte[] bytes) { record(status, bytes); }
  @Override public void call(int status) { record(status); }
  @Override public void call(byte[] bytes) { record((Object) bytes); }
  @Override public void call(int status, int count, long value) { record(status, count, value); }
  @Override public void call(long handle) { record(handle); }
  @Override public void call(byte[] item, int status) { record(item, status); }
  @Override public void call(long handle, int status) { record(handle, status); }
  @Override public void call(int status, String message, boolean flag, long handle) {
    record(status, message, flag, handle);
  }
  @Override public void call() { record(); }
  @Override public void call(int status, String message) { record(status, message); }
}
