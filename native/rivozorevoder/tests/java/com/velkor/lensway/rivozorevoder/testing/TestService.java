package com.velkor.lensway.rivozorevoder.testing;

/** A service interface for the create and destroy steps the host shares. */
public interface TestService {}
