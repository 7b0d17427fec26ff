package com.velkor.lensway.rivozorevoder.dataproviders.facetracker.interfaces;

/** What the host asks Java for when an effect tracks faces. */
public interface FaceTrackerDataProvider {}
