package com.velkor.lensway.rivozorevoder.services.networking.interfaces;

import com.velkor.promisebridge.NativeDataPromise;

/** The HTTP client service Java implements without a native peer. */
public interface HTTPClientService {
  void sendRequest(
      NativeDataPromise promise, String url, String method, String body, String[] headerNames,
      String[] headerValues);
}
