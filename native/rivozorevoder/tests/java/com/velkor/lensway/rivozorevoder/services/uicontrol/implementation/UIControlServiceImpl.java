package com.velkor.lensway.rivozorevoder.services.uicontrol.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.uicontrol.interfaces.UIControlService;
import com.velkor.lensway.rivozorevoder.testing.CallLog;
import com.velkor.lensway.rivozorevoder.testing.OnThread;

/** An editor that records each opening and answers when the test says, from its own thread. */
public class UIControlServiceImpl implements UIControlService {
  public final CallLog log = new CallLog();
  private final HybridData mHybridData;

  public UIControlServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void onTextEditComplete(String text, int[] lineBreaks);

  public void enterTextEditMode(String text, boolean edited, float param1, float param2) {
    log.add("enterTextEditMode " + text + "|" + edited + "|" + param1 + "|" + param2);
  }

  public String completeOnThread(String text, int[] lineBreaks) {
    return OnThread.run(() -> onTextEditComplete(text, lineBreaks));
  }

  public void release() {
    mHybridData.resetNative();
  }
}
