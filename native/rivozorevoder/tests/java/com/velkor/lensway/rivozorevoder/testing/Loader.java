package com.velkor.lensway.rivozorevoder.testing;

/** Loads a native library the way an application does, so its JNI_OnLoad runs. */
public final class Loader {
  private Loader() {}

  public static String load(String path) {
    try {
      System.load(path);
      return "";
    } catch (Throwable t) {
      return t.toString();
    }
  }
}
