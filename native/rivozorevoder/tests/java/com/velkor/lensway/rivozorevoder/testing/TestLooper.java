package com.velkor.lensway.rivozorevoder.testing;

import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * The Java side of a test's looper thread (an app's UI or GL thread): the thread itself is the
 * test's, attached to the VM, and takes the Java work posted here between its own tasks. A wait
 * for posted work has a deadline and throws when it runs out, so a hang fails by name.
 */
public final class TestLooper {
  public final String name;
  public volatile long deadlineMillis = 5000;
  private final LinkedBlockingQueue<Runnable> queue = new LinkedBlockingQueue<>();
  private volatile Thread thread;

  public TestLooper(String name) {
    this.name = name;
  }

  /** Called once by the looper's thread. */
  public void attach() {
    thread = Thread.currentThread();
  }

  /** Called by the looper's thread: the next posted work within the wait, or null. */
  public Runnable next(long millis) throws InterruptedException {
    return queue.poll(millis, TimeUnit.MILLISECONDS);
  }

  /** Posts the work to the looper's thread and waits until it ran, within the deadline. */
  public void postAndWait(Runnable work) {
    CountDownLatch done = new CountDownLatch(1);
    final RuntimeException[] failure = {null};
    queue.add(() -> {
      try {
        work.run();
      } catch (RuntimeException e) {
        failure[0] = e;
      } finally {
        done.countDown();
      }
    });
    try {
      if (!done.await(deadlineMillis, TimeUnit.MILLISECONDS))
        throw new IllegalStateException("the " + name + " thread never ran the posted work");
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new IllegalStateException(e);
    }
    if (failure[0] != null)
      throw failure[0];
  }

  /** Whether the looper's thread waits in Java (for a monitor, a latch or its queue). */
  public boolean waitingInJava() {
    Thread t = thread;
    if (t == null)
      return false;
    Thread.State state = t.getState();
    return state == Thread.State.BLOCKED || state == Thread.State.WAITING
        || state == Thread.State.TIMED_WAITING;
  }
}
