package com.velkor.lensway.rivozorevoder.services.live.interfaces;

/** What the Java host hands native code for this service. */
public interface LiveStreamingService {}
