package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.lensway.rivozorevoder.services.instruction.implementation.InstructionServiceImpl;
import java.util.concurrent.CountDownLatch;

/**
 * An instruction display whose first display call holds until a thread of its own has released
 * the object's peer: the release then meets the engine inside the call every time.
 */
public class LatchedInstructionService extends InstructionServiceImpl {
  private final CountDownLatch showing = new CountDownLatch(1);
  private final CountDownLatch released = new CountDownLatch(1);
  private volatile boolean holding;
  private Thread releaser;
  private volatile String failure = "";

  @Override
  public void showInstructionWithDuration(int type, float seconds) {
    super.showInstructionWithDuration(type, seconds);
    if (!holding) return;
    holding = false;
    showing.countDown();
    try {
      released.await();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  /** Starts the thread that releases the peer once the next display call is under way. */
  public void releaseWhileShowing() {
    holding = true;
    releaser =
        new Thread(
            () -> {
              try {
                showing.await();
                release();
              } catch (Throwable t) {
                failure = t.getClass().getName() + ":" + t.getMessage();
              } finally {
                released.countDown();
              }
            });
    releaser.setDaemon(true);
    releaser.start();
  }

  /** "" once the release ended, else what went wrong. */
  public String awaitRelease() {
    try {
      releaser.join();
    } catch (InterruptedException e) {
      return "interrupted";
    }
    return failure;
  }
}
