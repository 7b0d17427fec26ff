package com.velkor.graphservice.interfaces;

/** Where an answer came from ("cache", "network", "consistency" or "unknown") and its freshness. */
public final class Summary {
  public final String source;
  public final boolean fresh;

  public Summary(String source, boolean fresh) {
    this.source = source;
    this.fresh = fresh;
  }

  @Override
  public String toString() {
    return "Summary(" + source + ", " + fresh + ")";
  }
}
