package com.velkor.lensway.rivozorevoder.services.uicontrol.interfaces;

/** What the Java host hands native code for this service. */
public interface UIControlService {}
