package com.velkor.lensway.rivozorevoder.services.camerashare.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.camerashare.interfaces.CameraShareService;
import com.velkor.lensway.rivozorevoder.testing.OnThread;
import java.util.LinkedHashMap;
import java.util.Map;

/** Passes the test's arguments and textures on; each call answers "" or the exception. */
public class CameraShareServiceImpl implements CameraShareService {
  private final HybridData mHybridData = initHybrid();

  private static native HybridData initHybrid();

  public native void nativeSetEffectArgumentsJSON(String json);

  public native void nativeSetDeeplinkTextureMap(Map map);

  public String setArguments(String json) {
    return OnThread.here(() -> nativeSetEffectArgumentsJSON(json));
  }

  /** Pairs of key and value, in order; any of them may be null or not a String. */
  public String setTextures(Object[] pairs) {
    Map<Object, Object> map = new LinkedHashMap<>();
    for (int i = 0; i + 1 < pairs.length; i += 2) map.put(pairs[i], pairs[i + 1]);
    return OnThread.here(() -> nativeSetDeeplinkTextureMap(map));
  }
}
