package com.velkor.graphservice.bench;

import com.velkor.graphservice.Tree;

/** Java loops over tree getters, and over a native that does nothing (the JNI floor). */
public final class TreeBench {
  private TreeBench() {}

  static native int empty(String name);

  public static long ints(Tree tree, int count) {
    long sum = 0;
    for (int i = 0; i < count; ++i) {
      sum += tree.getIntValue("age");
    }
    return sum;
  }

  public static long strings(Tree tree, int count) {
    long sum = 0;
    for (int i = 0; i < count; ++i) {
      sum += tree.getString("name").length();
    }
    return sum;
  }

  public static long floor(int count) {
    long sum = 0;
    for (int i = 0; i < count; ++i) {
      sum += empty("age");
    }
    return sum;
  }
}
