package com.velkor.lensway.rivozorevoder.services.weather.interfaces;

/** The weather record Java answers with. */
public class WeatherData {
  public int sunriseHour = 6;
  public int sunriseMinute = 30;
  public int sunsetHour = 20;
  public int sunsetMinute = 15;
  public float tempCelsius;
  public float tempFahrenheit;
  public float altitudeFeet;
  public float altitudeMeters;
  public String preferredTempUnit;
  public String preferredAltitudeUnit;
  public String currentConditionCode = "sunny";

  public static WeatherData of(
      float celsius, float fahrenheit, String tempUnit, float meters, float feet,
      String altitudeUnit) {
    WeatherData data = new WeatherData();
    data.tempCelsius = celsius;
    data.tempFahrenheit = fahrenheit;
    data.preferredTempUnit = tempUnit;
    data.altitudeMeters = meters;
    data.altitudeFeet = feet;
    data.preferredAltitudeUnit = altitudeUnit;
    return data;
  }
}
