package com.velkor.lensway.rivozorevoder.services.music.implementation;

import com.velkor.jni.HybridData;
import com.velkor.lensway.rivozorevoder.services.music.interfaces.MusicService;
import com.velkor.lensway.rivozorevoder.testing.Answers;
import com.velkor.promisebridge.NativeDataPromise;

/** The fake Java service: its requests go to {@link #answers}. */
public class MusicServiceImpl implements MusicService {
  public final Answers answers = new Answers();
  private HybridData mHybridData;

  public MusicServiceImpl() {
    mHybridData = initHybrid();
  }

  private native HybridData initHybrid();

  public void getCurrentSongTitle(NativeDataPromise promise) {
    answers.request("getCurrentSongTitle", promise);
  }

  public void getCurrentSongArtist(NativeDataPromise promise) {
    answers.request("getCurrentSongArtist", promise);
  }

  public void getCurrentSongGenre(NativeDataPromise promise) {
    answers.request("getCurrentSongGenre", promise);
  }

  public void getCurrentSongPlaybackTimeMs(NativeDataPromise promise) {
    answers.request("getCurrentSongPlaybackTimeMs", promise);
  }

  /** Frees the native peer, as Java does when it lets the service go. */
  public void release() {
    mHybridData.resetNative();
  }
}
