package com.velkor.lensway.rivozorevoder.services.camerashare.interfaces;

/** What the Java host hands native code for this service. */
public interface CameraShareService {}
