package com.velkor.lensway.rivozorevoder.services.networking.implementation;

/** Holds the answer record native code reads. */
public class HTTPClientResponseHandler {
  /** One HTTP answer: the status and the body bytes. */
  public static class HTTPResponse {
    public int statusCode;
    public byte[] content;

    public HTTPResponse(int statusCode, byte[] content) {
      this.statusCode = statusCode;
      this.content = content;
    }
  }
}
