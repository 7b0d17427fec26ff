package com.velkor.lensway.rivozorevoder.services.location.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.location.interfaces.LocationService;
import com.velkor.lensway.rivozorevoder.testing.Answers;
import com.velkor.promisebridge.NativeDataPromise;

/** The fake Java service: its requests go to {@link #answers}. */
public class LocationServiceImpl implements LocationService {
  public final Answers answers = new Answers();
  private HybridData mHybridData;

  public LocationServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public void getCurrentCityName(NativeDataPromise promise) {
    answers.request("getCurrentCityName", promise);
  }

  /** Frees the native peer, as Java does when it lets the service go. */
  public void release() {
    mHybridData.resetNative();
  }
}
