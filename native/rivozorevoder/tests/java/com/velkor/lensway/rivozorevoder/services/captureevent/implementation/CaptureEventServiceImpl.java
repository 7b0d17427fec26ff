package com.velkor.lensway.rivozorevoder.services.captureevent.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.captureevent.interfaces.CaptureEventService;

/** The capture-event service: pushes camera state and capture events to native code. */
public class CaptureEventServiceImpl implements CaptureEventService {
  private HybridData mHybridData;

  public CaptureEventServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public native void setCaptureDeviceSizeNative(int width, int height);

  public native void setCaptureDevicePositionNative(int position);

  public native void setPreviewViewInfoNative(int width, int height, float scale);

  public native void setEffectSafeAreaInsetsNative(int top, int left, int bottom, int right);

  public native void setRotationNative(int rotation);

  public native void startRecordingNative();

  public native void stopRecordingNative();

  public native void capturePhotoNative();

  /** Calls the setters with these values, `times` times each, from two threads at once. */
  public String setFromTwoThreads(int times) throws InterruptedException {
    String[] error = {""};
    Thread sizes =
        new Thread(
            () -> {
              try {
                for (int i = 1; i <= times; i++) setCaptureDeviceSizeNative(i, i);
              } catch (Throwable t) {
                error[0] = t.toString();
              }
            });
    Thread rotations =
        new Thread(
            () -> {
              try {
                for (int i = 1; i <= times; i++) setRotationNative(i);
              } catch (Throwable t) {
                error[0] = t.toString();
              }
            });
    sizes.start();
    rotations.start();
    sizes.join();
    rotations.join();
    return error[0];
  }

  public String tryStartRecording() {
    try {
      startRecordingNative();
      return "";
    } catch (Throwable t) {
      return t.toString();
    }
  }
}
