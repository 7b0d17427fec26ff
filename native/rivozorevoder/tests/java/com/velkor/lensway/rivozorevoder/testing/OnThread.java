package com.velkor.lensway.rivozorevoder.testing;

/** Runs a call on a Java thread of its own and waits for it: "" or the exception it threw. */
public final class OnThread {
  private OnThread() {}

  public static String run(Runnable call) {
    final String[] failure = {""};
    Thread thread =
        new Thread(
            () -> {
              try {
                call.run();
              } catch (Throwable t) {
                failure[0] = t.getClass().getName() + ":" + t.getMessage();
              }
            });
    thread.start();
    try {
      thread.join();
    } catch (InterruptedException e) {
      return "interrupted";
    }
    return failure[0];
  }

  /** The same on the calling thread. */
  public static String here(Runnable call) {
    try {
      call.run();
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }
}
