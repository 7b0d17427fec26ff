package com.velkor.graphservice.test;

import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;

/** Collections for the cursor checks. */
public final class Collections3 {
  private Collections3() {}

  public static Iterable<String> empty() {
    return Collections.emptyList();
  }

  public static Iterable<String> three() {
    return Arrays.asList("a", "b", "c");
  }

  public static Map<String, Integer> map() {
    Map<String, Integer> map = new LinkedHashMap<>();
    map.put("one", 1);
    map.put("two", 2);
    return map;
  }
}
