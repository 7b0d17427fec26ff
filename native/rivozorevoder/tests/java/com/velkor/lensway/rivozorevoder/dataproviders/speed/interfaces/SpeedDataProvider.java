package com.velkor.lensway.rivozorevoder.dataproviders.speed.interfaces;

/** What the host asks Java for when an effect needs this provider. */
public interface SpeedDataProvider {}
