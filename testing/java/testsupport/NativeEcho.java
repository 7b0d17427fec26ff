package testsupport;

/** Calls a native method that the test binary registers, so the fixture proves both directions. */
public final class NativeEcho {
  private NativeEcho() {}

  public static native int twice(int value);

  public static int callTwice(int value) {
    return twice(value) + 1;
  }

  /** A native the test binary registers that takes JNI copies of its arguments. */
  public static native void copy(String text, Object array);

  public static void callCopy(String text, Object array) {
    copy(text, array);
  }

  public static void fail(String message) {
    throw new IllegalStateException(message);
  }
}
