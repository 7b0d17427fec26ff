package com.velkor.lensway.rivozorevoder.services.locale.interfaces;

/** What the Java host hands native code for this service. */
public interface LocaleService {}
