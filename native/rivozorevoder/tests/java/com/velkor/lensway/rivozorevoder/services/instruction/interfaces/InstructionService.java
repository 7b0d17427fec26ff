package com.velkor.lensway.rivozorevoder.services.instruction.interfaces;

/** What the Java host hands native code for this service. */
public interface InstructionService {}
