package com.velkor.lensway.rivozorevoder.arengineservices.effectservicehostmain;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.arengineservices.interfaces.EffectManifest;
import com.velkor.lensway.rivozorevoder.arengineservices.interfaces.EffectServiceHost;
import com.velkor.lensway.rivozorevoder.testing.TestService;
import com.velkor.lensway.rivozorevoder.testing.TestServiceImpl;
import java.util.ArrayList;
import java.util.List;

/**
 * The Java host as the tests fake it: records every call native code makes, and answers its
 * create methods with an object, null, a throw or an object without a native peer.
 */
public class EffectServiceHostMain extends EffectServiceHost {
  public static final int ANSWER_OBJECT = 0;
  public static final int ANSWER_NULL = 1;
  public static final int ANSWER_THROW = 2;
  public static final int ANSWER_PEERLESS = 3;

  public final List<String> calls = new ArrayList<>();
  public int answer = ANSWER_OBJECT;
  public boolean throwOnDestroy;

  public EffectServiceHostMain() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void stopEffect();

  public void setManifest(EffectManifest manifest) {
    calls.add("setManifest(" + manifest.first + ", " + manifest.second + ")");
  }

  public TestService createTestService() {
    calls.add("createTestService");
    switch (answer) {
      case ANSWER_NULL:
        return null;
      case ANSWER_THROW:
        throw new IllegalStateException("create failed");
      case ANSWER_PEERLESS:
        return TestServiceImpl.withoutPeer();
      default:
        return new TestServiceImpl();
    }
  }

  public void destroyTestService() {
    calls.add("destroyTestService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public String callLog() {
    return String.join(",", calls);
  }

  public String tryStopEffect() {
    try {
      stopEffect();
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  public void release() {
    mHybridData.resetNative();
  }
}
