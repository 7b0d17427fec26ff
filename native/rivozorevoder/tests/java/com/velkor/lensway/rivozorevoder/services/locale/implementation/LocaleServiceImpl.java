package com.velkor.lensway.rivozorevoder.services.locale.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.locale.interfaces.LocaleService;

/** The locale service: pushes the device's locale identifier to native code. */
public class LocaleServiceImpl implements LocaleService {
  private HybridData mHybridData;

  public LocaleServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void nativeSetDeviceLocaleIdentifier(String identifier);

  public String trySet(String identifier) {
    try {
      nativeSetDeviceLocaleIdentifier(identifier);
      return "";
    } catch (Throwable t) {
      return t.toString();
    }
  }
}
