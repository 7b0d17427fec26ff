package com.velkor.lensway.rivozorevoder.services.touch.interfaces;

/** What the Java host hands native code for this service. */
public interface TouchService {}
