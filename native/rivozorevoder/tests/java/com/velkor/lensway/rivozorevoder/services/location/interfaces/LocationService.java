package com.velkor.lensway.rivozorevoder.services.location.interfaces;

/** What the Java host hands native code for this service. */
public interface LocationService {}
