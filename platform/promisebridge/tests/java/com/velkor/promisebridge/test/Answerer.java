package com.velkor.promisebridge.test;

import com.velkor.promisebridge.NativeDataPromise;

/** A Java side as the tests fake it: answers at once, later from a thread of its own, or never. */
public class Answerer {
  public static final int KEEP = 0;
  public static final int RESOLVE_INLINE = 1;
  public static final int THROW = 2;

  public NativeDataPromise pending;
  public int requests;

  public void request(NativeDataPromise promise, int mode, Object value) {
    requests++;
    pending = promise;
    if (mode == RESOLVE_INLINE) {
      promise.resolve(value);
    } else if (mode == THROW) {
      throw new IllegalStateException("request refused");
    }
  }

  /** Resolves the kept promise on a new thread; the text of its exception, or "". */
  public String resolveOnThread(Object value) throws InterruptedException {
    return onThread(() -> pending.resolve(value));
  }

  public String rejectOnThread(String message) throws InterruptedException {
    return onThread(() -> pending.reject(message));
  }

  /** Forgets the kept promise so that it can be collected. */
  public void drop() {
    pending = null;
  }

  private static String onThread(Runnable answer) throws InterruptedException {
    String[] error = {""};
    Thread thread =
        new Thread(
            () -> {
              try {
                answer.run();
              } catch (Throwable t) {
                error[0] = t.toString();
              }
            });
    thread.start();
    thread.join();
    return error[0];
  }
}
