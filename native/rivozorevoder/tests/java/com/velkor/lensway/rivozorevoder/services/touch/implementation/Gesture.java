package com.velkor.lensway.rivozorevoder.services.touch.implementation;

/** A recognised gesture as the UI reports it. */
public class Gesture {
  public final long id;
  public final float x;
  public final float y;
  private final String typeName;

  public Gesture(String typeName, long id, float x, float y) {
    this.typeName = typeName;
    this.id = id;
    this.x = x;
    this.y = y;
  }

  public String getGestureTypeName() {
    if (typeName == null) {
      throw new IllegalStateException("no type");
    }
    return typeName;
  }
}
