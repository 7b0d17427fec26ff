package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.lensway.rivozorevoder.arengineservices.effectservicehostmain.EffectServiceHostMain;
import com.velkor.lensway.rivozorevoder.services.touch.interfaces.TouchService;

/**
 * A Java host whose create method is synchronized on the host, as is the method from which Java
 * stops the effect: the engine's prepareServices waits for the host's monitor while Java,
 * holding it, stops the effect.
 */
public class SynchronizedHost extends EffectServiceHostMain {
  private final EngineWait engineWait = new EngineWait();

  @Override
  public synchronized TouchService createTouchService() {
    return super.createTouchService();
  }

  public void registerEngineThread() {
    engineWait.register();
  }

  /** Starts a thread that holds the monitor until the engine waits for it, then stops. */
  public void stopOnceTheEngineWaits() {
    engineWait.start(this, () -> stopEffect());
  }

  public String awaitStop() {
    return engineWait.await();
  }
}
