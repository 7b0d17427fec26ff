package com.velkor.lensway.rivozorevoder.testing;

import java.util.ArrayList;
import java.util.List;

/** The calls native code made on a fake, in order; a fake set to throw throws after recording. */
public class CallLog {
  private final List<String> calls = new ArrayList<>();
  public boolean throwing;

  public synchronized void add(String call) {
    calls.add(call);
    if (throwing) throw new IllegalStateException(call + " failed");
  }

  public synchronized String text() {
    return String.join(",", calls);
  }

  public synchronized void clear() {
    calls.clear();
  }
}
