package com.velkor.lensway.rivozorevoder.services.music.interfaces;

/** What the Java host hands native code for this service. */
public interface MusicService {}
