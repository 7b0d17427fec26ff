package com.velkor.lensway.rivozorevoder.dataproviders.opticalflow.interfaces;

/** What the host asks Java for when an effect needs this provider. */
public interface OpticalFlowProvider {}
