package com.velkor.lensway.rivozorevoder.services.date.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.date.interfaces.DateService;
import java.util.ArrayList;
import java.util.List;

/** The fake date service: each getter answers "<name> <call number>", or throws. */
public class DateServiceImpl implements DateService {
  public final List<String> calls = new ArrayList<>();
  public boolean throwing;
  public boolean answerNull;
  private HybridData mHybridData;

  public DateServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public boolean recording = true;

  private String answer(String name) {
    if (!recording) return "12:00";
    calls.add(name);
    if (throwing) throw new IllegalStateException(name + " failed");
    if (answerNull) return null;
    return name + " " + calls.size();
  }

  public String getTimeShortStyle() {
    return answer("getTimeShortStyle");
  }

  public String getTimeLongStyle() {
    return answer("getTimeLongStyle");
  }

  public String getDayOfWeek() {
    return answer("getDayOfWeek");
  }

  public String getDateShortStyle() {
    return answer("getDateShortStyle");
  }

  public String getDateMediumStyle() {
    return answer("getDateMediumStyle");
  }

  public String getDateLongStyle() {
    return answer("getDateLongStyle");
  }

  public String getDateFullStyle() {
    return answer("getDateFullStyle");
  }

  /** Does nothing: the cost of a bare call from native code. */
  public void nothing() {}

  public String callLog() {
    return String.join(",", calls);
  }

  public void release() {
    mHybridData.resetNative();
  }
}
