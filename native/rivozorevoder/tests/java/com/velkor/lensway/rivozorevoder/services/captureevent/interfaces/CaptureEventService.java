package com.velkor.lensway.rivozorevoder.services.captureevent.interfaces;

/** What the Java host hands native code for this service. */
public interface CaptureEventService {}
