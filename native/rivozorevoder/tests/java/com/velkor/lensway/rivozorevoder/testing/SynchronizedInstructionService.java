package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.lensway.rivozorevoder.services.instruction.implementation.InstructionServiceImpl;

/**
 * An instruction display written as Android code often is: its display method and its release
 * are synchronized on the object. It can release itself from inside the display call, hold the
 * display call for a while, and release from a thread of its own once a given thread is
 * waiting for the object's monitor.
 */
public class SynchronizedInstructionService extends InstructionServiceImpl {
  public boolean releaseInsideShow;
  public long showMillis;
  public volatile boolean showStarted;
  public volatile boolean showEnded;
  private final EngineWait engineWait = new EngineWait();

  @Override
  public synchronized void showInstructionWithDuration(int type, float seconds) {
    showStarted = true;
    super.showInstructionWithDuration(type, seconds);
    if (releaseInsideShow) release();
    if (showMillis > 0) {
      try {
        Thread.sleep(showMillis);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
      }
    }
    showEnded = true;
  }

  @Override
  public synchronized void release() {
    super.release();
  }

  /** Called on the engine's thread before it shows anything. */
  public void registerEngineThread() {
    engineWait.register();
  }

  /** Starts a thread that holds the monitor until the engine waits for it, then releases. */
  public void releaseOnceTheEngineWaits() {
    engineWait.start(this, () -> release());
  }

  /** "" once the release ended within the bound, else what went wrong. */
  public String awaitRelease() {
    return engineWait.await();
  }
}
