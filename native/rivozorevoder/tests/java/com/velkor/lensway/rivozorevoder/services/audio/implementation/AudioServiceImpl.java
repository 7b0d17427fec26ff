package com.velkor.lensway.rivozorevoder.services.audio.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.audio.interfaces.AudioService;
import com.velkor.lensway.rivozorevoder.testing.CallLog;
import com.velkor.soundfilters.AudioProcessorConfiguration;

/** Records every call; processors are read back through their getters. */
public class AudioServiceImpl implements AudioService {
  public final CallLog log = new CallLog();
  private final HybridData mHybridData;

  public AudioServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public void play(
      String name,
      String sound,
      boolean ambient,
      boolean playRequested,
      float volume,
      boolean extraFlag) {
    log.add(
        "play " + name + "|" + sound + "|" + ambient + "|" + playRequested + "|" + volume + "|"
            + extraFlag);
  }

  public void stop(String name) {
    log.add("stop " + name);
  }

  public void addMicrophoneProcessors(AudioProcessorConfiguration[] processors) {
    StringBuilder text = new StringBuilder("add[");
    for (int i = 0; i < processors.length; ++i) {
      if (i > 0) text.append(";");
      AudioProcessorConfiguration p = processors[i];
      if (p == null) {
        text.append("null");
        continue;
      }
      text.append(p.getName()).append("(");
      String[] names = p.getParameterNames();
      double[] values = p.getParameterValues();
      for (int k = 0; k < names.length; ++k) {
        if (k > 0) text.append(" ");
        text.append(names[k]).append("=").append(values[k]);
      }
      text.append(")");
    }
    log.add(text.append("]").toString());
  }

  public void removeMicrophoneProcessors() {
    log.add("removeMicrophoneProcessors");
  }

  public void setMicrophoneVolume(float volume) {
    log.add("setMicrophoneVolume " + volume);
  }

  public void release() {
    mHybridData.resetNative();
  }
}
