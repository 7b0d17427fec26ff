package com.velkor.lensway.rivozorevoder.services.instruction.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.instruction.interfaces.InstructionService;
import java.util.ArrayList;
import java.util.List;

/** The fake instruction display: records every call native code makes. */
public class InstructionServiceImpl implements InstructionService {
  public final List<String> calls = new ArrayList<>();
  public boolean throwing;
  private HybridData mHybridData;

  public InstructionServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  private void record(String call) {
    calls.add(call);
    if (throwing) throw new IllegalStateException(call + " failed");
  }

  public void setVisibleAutomaticInstruction(int visible) {
    record("setVisibleAutomaticInstruction(" + visible + ")");
  }

  public void showInstructionWithDuration(int type, float seconds) {
    record("showInstructionWithDuration(" + type + ", " + seconds + ")");
  }

  public void showCustomInstructionWithDuration(String text, float seconds) {
    record("showCustomInstructionWithDuration(\"" + text + "\", " + seconds + ")");
  }

  public void hideInstruction() {
    record("hideInstruction()");
  }

  public String callLog() {
    String log = String.join(",", calls);
    calls.clear();
    return log;
  }

  /** The holder, for a test that keeps the peer while the object itself is collected. */
  public HybridData holder() {
    return mHybridData;
  }

  public void release() {
    mHybridData.resetNative();
  }
}
