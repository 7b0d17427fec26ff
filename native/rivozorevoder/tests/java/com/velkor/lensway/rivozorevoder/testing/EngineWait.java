package com.velkor.lensway.rivozorevoder.testing;

/**
 * A release on a Java thread of its own that waits, holding a monitor, until the engine's
 * thread is blocked on it; the test then learns whether the release ended within a bound
 * (it does not when native code waits, on the releasing thread, for a lock the engine holds).
 */
public final class EngineWait {
  private static final long BOUND_MILLIS = 10000;
  private volatile Thread engine;
  private Thread releaser;
  private volatile String failure = "";

  public void register() {
    engine = Thread.currentThread();
  }

  /**
   * Starts the releasing thread and returns once it holds `monitor`; holding it, the thread
   * waits until the engine's thread is blocked, then runs `release`.
   */
  public void start(Object monitor, Runnable release) {
    java.util.concurrent.CountDownLatch holding = new java.util.concurrent.CountDownLatch(1);
    releaser =
        new Thread(
            () -> {
              try {
                synchronized (monitor) {
                  holding.countDown();
                  untilBlocked();
                  release.run();
                }
              } catch (Throwable t) {
                failure = t.getClass().getName() + ":" + t.getMessage();
              }
            });
    releaser.setDaemon(true);
    releaser.start();
    try {
      holding.await();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  /** Returns once the engine's thread waits for a monitor (or after the bound). */
  public void untilBlocked() {
    long end = System.currentTimeMillis() + BOUND_MILLIS;
    while (System.currentTimeMillis() < end) {
      Thread seen = engine;
      if (seen != null && seen.getState() == Thread.State.BLOCKED) return;
      Thread.yield();
    }
    failure = "the engine never waited for the monitor";
  }

  public String await() {
    try {
      releaser.join(2 * BOUND_MILLIS);
    } catch (InterruptedException e) {
      return "interrupted";
    }
    if (releaser.isAlive()) return "the release did not end: deadlock";
    return failure;
  }
}
