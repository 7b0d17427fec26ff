package com.velkor.lensway.rivozorevoder.arengineservices.interfaces;

/** The manifest flags native code hands Java when an effect's services are prepared. */
public class EffectManifest {
  public final boolean first;
  public final boolean second;

  public EffectManifest(boolean first, boolean second) {
    this.first = first;
    this.second = second;
  }
}
