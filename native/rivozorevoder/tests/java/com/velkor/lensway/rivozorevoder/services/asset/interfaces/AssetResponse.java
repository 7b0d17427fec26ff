package com.velkor.lensway.rivozorevoder.services.asset.interfaces;

/** One chunk of an asset's bytes: the first {@code length} bytes of {@code buffer}. */
public class AssetResponse {
  public boolean completed;
  public int length;
  public byte[] buffer;

  public AssetResponse(boolean completed, int length, byte[] buffer) {
    this.completed = completed;
    this.length = length;
    this.buffer = buffer;
  }
}
