package testsupport;

/** Calls a native method that the test binary registers, so the fixture proves both directions. */
public final class NativeEcho {
  private NativeEcho() {}

  public static native int twice(int value);

  public static int callTwice(int value) {
    return twice(value) + 1;
  }

  public static void fail(String message) {
    throw new IllegalStateException(message);
  }
}
