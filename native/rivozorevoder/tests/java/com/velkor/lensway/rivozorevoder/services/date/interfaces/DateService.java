package com.velkor.lensway.rivozorevoder.services.date.interfaces;

/** What the Java host hands native code for this service. */
public interface DateService {}
