package com.velkor.lensway.rivozorevoder.services.weather.interfaces;

/** What the Java host hands native code for this service. */
public interface WeatherService {}
