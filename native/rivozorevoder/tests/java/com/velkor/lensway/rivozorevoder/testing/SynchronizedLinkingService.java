package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.lensway.rivozorevoder.services.intereffectlinking.implementation.InterEffectLinkingServiceImpl;

/** A linking service whose goToEffect and release are synchronized on the object. */
public class SynchronizedLinkingService extends InterEffectLinkingServiceImpl {
  private final EngineWait engineWait = new EngineWait();

  @Override
  public synchronized void goToEffect(String effectId) {
    super.goToEffect(effectId);
  }

  @Override
  public synchronized void release() {
    super.release();
  }

  public void registerEngineThread() {
    engineWait.register();
  }

  public void releaseOnceTheEngineWaits() {
    engineWait.start(this, () -> release());
  }

  public String awaitRelease() {
    return engineWait.await();
  }
}
