package com.velkor.lensway.rivozorevoder.arengineservices.effectservicehostmain;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.arengineservices.interfaces.EffectManifest;
import com.velkor.lensway.rivozorevoder.arengineservices.interfaces.EffectServiceHost;
import com.velkor.lensway.rivozorevoder.services.weather.implementation.WeatherServiceImpl;
import com.velkor.lensway.rivozorevoder.services.weather.interfaces.WeatherService;
import com.velkor.lensway.rivozorevoder.services.music.implementation.MusicServiceImpl;
import com.velkor.lensway.rivozorevoder.services.music.interfaces.MusicService;
import com.velkor.lensway.rivozorevoder.services.location.implementation.LocationServiceImpl;
import com.velkor.lensway.rivozorevoder.services.location.interfaces.LocationService;
import com.velkor.lensway.rivozorevoder.services.date.implementation.DateServiceImpl;
import com.velkor.lensway.rivozorevoder.services.date.interfaces.DateService;
import com.velkor.lensway.rivozorevoder.services.locale.implementation.LocaleServiceImpl;
import com.velkor.lensway.rivozorevoder.services.locale.interfaces.LocaleService;
import com.velkor.lensway.rivozorevoder.services.captureevent.implementation.CaptureEventServiceImpl;
import com.velkor.lensway.rivozorevoder.services.captureevent.interfaces.CaptureEventService;
import com.velkor.lensway.rivozorevoder.services.instruction.implementation.InstructionServiceImpl;
import com.velkor.lensway.rivozorevoder.services.instruction.interfaces.InstructionService;
import com.velkor.lensway.rivozorevoder.services.identity.implementation.IdentityServiceImpl;
import com.velkor.lensway.rivozorevoder.services.identity.interfaces.IdentityService;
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

  // Platform services: the objects made last, for the tests to reach.
  public WeatherServiceImpl weather;

  public WeatherService createWeatherService() {
    calls.add("createWeatherService");
    if (answer == ANSWER_NULL) return null;
    weather = new WeatherServiceImpl();
    return weather;
  }

  public void destroyWeatherService() {
    calls.add("destroyWeatherService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public MusicServiceImpl music;

  public MusicService createMusicService() {
    calls.add("createMusicService");
    if (answer == ANSWER_NULL) return null;
    music = new MusicServiceImpl();
    return music;
  }

  public void destroyMusicService() {
    calls.add("destroyMusicService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public LocationServiceImpl location;

  public LocationService createLocationService() {
    calls.add("createLocationService");
    if (answer == ANSWER_NULL) return null;
    location = new LocationServiceImpl();
    return location;
  }

  public void destroyLocationService() {
    calls.add("destroyLocationService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public DateServiceImpl date;

  public DateService createDateService() {
    calls.add("createDateService");
    if (answer == ANSWER_NULL) return null;
    date = new DateServiceImpl();
    return date;
  }

  public void destroyDateService() {
    calls.add("destroyDateService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public LocaleServiceImpl locale;

  public LocaleService createLocaleService() {
    calls.add("createLocaleService");
    if (answer == ANSWER_NULL) return null;
    locale = new LocaleServiceImpl();
    return locale;
  }

  public CaptureEventServiceImpl captureEvent;

  public CaptureEventService createCaptureEventService() {
    calls.add("createCaptureEventService");
    if (answer == ANSWER_NULL) return null;
    captureEvent = new CaptureEventServiceImpl();
    return captureEvent;
  }

  public InstructionServiceImpl instruction;

  public InstructionService createInstructionService() {
    calls.add("createInstructionService");
    if (answer == ANSWER_NULL) return null;
    instruction = new InstructionServiceImpl();
    return instruction;
  }

  public void destroyInstructionService() {
    calls.add("destroyInstructionService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }

  public IdentityServiceImpl identity;

  public IdentityService createIdentityService() {
    calls.add("createIdentityService");
    if (answer == ANSWER_NULL) return null;
    identity = new IdentityServiceImpl();
    return identity;
  }

  public void destroyIdentityService() {
    calls.add("destroyIdentityService");
    if (throwOnDestroy) {
      throw new IllegalStateException("destroy failed");
    }
  }
}
