package com.velkor.jni.test;

/** Java side of the binding tests: natives registered from C++ and the Java they call back. */
public final class NativeBridge {
  private NativeBridge() {}

  static Throwable lastThrown;

  static native String echo(String text);

  static native void throwCpp(String message);

  static native void throwJavaFromNative(String className, String message);

  static native void callThrowingJava();

  static void boom() {
    lastThrown = new IllegalStateException("boom from Java");
    throw (IllegalStateException) lastThrown;
  }

  static String roundTrip(String text) {
    return echo(text);
  }

  /** Class name and message of what a native throws; ":same" when it is the object Java threw. */
  static String failureOf(int which) {
    try {
      switch (which) {
        case 0:
          throwCpp("native failure \u00e9");
          break;
        case 1:
          throwJavaFromNative("java/lang/IllegalArgumentException", "bad argument");
          break;
        default:
          callThrowingJava();
      }
      return "nothing thrown";
    } catch (Throwable t) {
      return t.getClass().getName() + ":" + t.getMessage() + (t == lastThrown ? ":same" : "");
    }
  }

  static String emoji() {
    return "\uD83D\uDE00 \u00e9\u0000x";
  }

  static boolean isEmoji(String text) {
    return emoji().equals(text);
  }

  static Object newHolderSubclass() {
    return new TestHybrid();
  }

  static void collectGarbage() {
    System.gc();
  }

}
