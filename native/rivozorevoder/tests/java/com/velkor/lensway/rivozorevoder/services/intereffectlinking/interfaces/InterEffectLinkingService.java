package com.velkor.lensway.rivozorevoder.services.intereffectlinking.interfaces;

/** What the Java host hands native code for this service. */
public interface InterEffectLinkingService {}
