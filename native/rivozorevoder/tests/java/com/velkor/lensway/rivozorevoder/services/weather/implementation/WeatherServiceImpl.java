package com.velkor.lensway.rivozorevoder.services.weather.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.weather.interfaces.WeatherService;
import com.velkor.lensway.rivozorevoder.testing.Answers;
import com.velkor.promisebridge.NativeDataPromise;

/** The fake Java service: its requests go to {@link #answers}. */
public class WeatherServiceImpl implements WeatherService {
  public final Answers answers = new Answers();
  private HybridData mHybridData;

  public WeatherServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public void getWeather(NativeDataPromise promise) {
    answers.request("getWeather", promise);
  }

  /** Frees the native peer, as Java does when it lets the service go. */
  public void release() {
    mHybridData.resetNative();
  }
}
