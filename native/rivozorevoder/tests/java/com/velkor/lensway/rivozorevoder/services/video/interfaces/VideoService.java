package com.velkor.lensway.rivozorevoder.services.video.interfaces;

/** What the Java host hands native code for this service. */
public interface VideoService {}
