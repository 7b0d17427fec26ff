package com.velkor.lensway.rivozorevoder.services.live.interfaces;

/** The viewers' reactions of one kind. */
public class Reaction {
  public String name;
  public int count;

  public Reaction(String name, int count) {
    this.name = name;
    this.count = count;
  }
}
