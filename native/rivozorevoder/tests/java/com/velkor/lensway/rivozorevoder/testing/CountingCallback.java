package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.lensway.rivozorevoder.services.touch.implementation.TouchServiceImpl;
import java.util.concurrent.ConcurrentHashMap;

/** Counts the answers of each hit test, from any number of delivering threads. */
public class CountingCallback implements TouchServiceImpl.HitTestCallback {
  private final ConcurrentHashMap<Long, Integer> counts = new ConcurrentHashMap<>();

  @Override
  public void hitTestResult(long id, boolean consumed) {
    counts.merge(id, 1, Integer::sum);
  }

  /** The hit tests answered at least once. */
  public int answered() {
    return counts.size();
  }

  /** The hit tests answered more than once. */
  public int answeredTwice() {
    int twice = 0;
    for (int count : counts.values()) {
      if (count > 1)
        ++twice;
    }
    return twice;
  }
}
