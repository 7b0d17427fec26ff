package com.velkor.lensway.rivozorevoder.services.intereffectlinking.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.intereffectlinking.interfaces.InterEffectLinkingService;
import com.velkor.lensway.rivozorevoder.testing.CallLog;
import com.velkor.lensway.rivozorevoder.testing.OnThread;

/** Records each link and reports failures from a thread of its own. */
public class InterEffectLinkingServiceImpl implements InterEffectLinkingService {
  public final CallLog log = new CallLog();
  private final HybridData mHybridData;

  public InterEffectLinkingServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void notifyGoToEffectFailedNative(String effectId, String failureReason);

  public void goToEffect(String effectId) {
    log.add("goToEffect " + effectId);
  }

  public String failOnThread(String effectId, String reason) {
    return OnThread.run(() -> notifyGoToEffectFailedNative(effectId, reason));
  }

  public void release() {
    mHybridData.resetNative();
  }
}
