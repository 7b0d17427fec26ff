package com.velkor.lensway.rivozorevoder.services.audio.interfaces;

/** What the Java host hands native code for this service. */
public interface AudioService {}
