package com.morrin.apps.fenwel.brannic.android;

import java.util.Arrays;
import java.util.List;

/** A collator for the native side: the reference order of the self-test names, else String order. */
public class NaturalCollator {
  static final List<String> ORDER =
      Arrays.asList(
          "9 SortFile",
          "10 SortFile",
          "begin \u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 9.11",
          "SortFile9",
          "S\u00f8rtFile9",
          "SortFile9.2",
          "SortFile9.11",
          "SortFile9.20",
          "SortFile10",
          "SortFile10 (2)",
          "SortFile10x9",
          "SortFile10x10",
          "SortFile10x11",
          "SortFile10x101",
          "SortFile11",
          "SortFile101",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 9",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 9.2",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 9.11",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 9.11 end",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 9.20",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 10",
          "\u05e9\u05dd \u05d4\u05e7\u05d5\u05d1\u05e5 11.");

  public int calls;
  public String lastA;
  public String lastB;

  public native void useAsBrannicCollator();

  public int compare(String a, String b) {
    calls++;
    lastA = a;
    lastB = b;
    int ia = ORDER.indexOf(a);
    int ib = ORDER.indexOf(b);
    if (ia >= 0 && ib >= 0) {
      return Integer.compare(ia, ib);
    }
    return a.compareTo(b);
  }

  public byte[] getCollationKey(byte[] bytes, int length) {
    return Arrays.copyOf(bytes, length);
  }
}
