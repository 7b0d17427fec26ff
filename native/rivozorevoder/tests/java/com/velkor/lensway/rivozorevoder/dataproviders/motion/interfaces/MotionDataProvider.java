package com.velkor.lensway.rivozorevoder.dataproviders.motion.interfaces;

/** What the host asks Java for when an effect needs this provider. */
public interface MotionDataProvider {}
