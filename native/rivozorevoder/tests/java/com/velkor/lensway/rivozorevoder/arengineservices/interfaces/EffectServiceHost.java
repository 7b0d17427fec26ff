package com.velkor.lensway.rivozorevoder.arengineservices.interfaces;

import com.velkor.jni.HybridData;
import java.nio.ByteBuffer;

/** Java base of the effect service host: its natives carry camera frames to native code. */
public class EffectServiceHost {
  protected HybridData mHybridData;

  public EffectServiceHost() {}

  public EffectServiceHost(HybridData hybridData) {
    mHybridData = hybridData;
  }

  public native void setupImageSourceFacet(
      int width, int height, int yRowStride, int yPixelStride, int uRowStride, int uPixelStride,
      int vRowStride, int vPixelStride, int rotation, boolean mirror);

  public native void nativeUpdateFrame(byte[] frame, long timestamp);

  public native void nativeUpdateFrame(ByteBuffer y, ByteBuffer u, ByteBuffer v, long timestamp);

  /** Calls the setup native with a mirror flag given as an int (non-zero is true). */
  public String trySetup(int[] values, boolean mirror) {
    try {
      setupImageSourceFacet(values[0], values[1], values[2], values[3], values[4], values[5],
          values[6], values[7], values[8], mirror);
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  public String tryArrayFrame(byte[] frame, long timestamp) {
    try {
      nativeUpdateFrame(frame, timestamp);
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  /** Three direct buffers of the given sizes, first bytes 1, 2 and 3. */
  public String tryBufferFrame(int ySize, int uSize, int vSize, long timestamp) {
    ByteBuffer y = ByteBuffer.allocateDirect(ySize);
    ByteBuffer u = ByteBuffer.allocateDirect(uSize);
    ByteBuffer v = ByteBuffer.allocateDirect(vSize);
    y.put(0, (byte) 1);
    u.put(0, (byte) 2);
    v.put(0, (byte) 3);
    try {
      nativeUpdateFrame(y, u, v, timestamp);
      return "";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage();
    }
  }

  public void dropHybrid() {
    mHybridData = null;
  }
}
