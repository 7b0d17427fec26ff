package com.velkor.lensway.rivozorevoder.services.networking.implementation;

import com.velkor.lensway.rivozorevoder.services.networking.interfaces.HTTPClientService;
import com.velkor.promisebridge.NativeDataPromise;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.util.ArrayList;
import java.util.List;

/**
 * The fake HTTP client: performs each request with java.net.http.HttpClient on a thread of its
 * own and completes the promise from there (or, when {@link #dropping}, forgets it).
 */
public class HTTPClientServiceImpl implements HTTPClientService {
  public final List<String> seen = new ArrayList<>();
  public boolean throwing;
  public boolean dropping;
  private final HttpClient client = HttpClient.newHttpClient();
  private Thread last;

  @Override
  public synchronized void sendRequest(
      NativeDataPromise promise, String url, String method, String body, String[] headerNames,
      String[] headerValues) {
    seen.add(
        method + " " + url + " body=" + (body == null ? "null" : "\"" + body + "\"")
            + " names=" + String.join("|", headerNames) + " values="
            + String.join("|", headerValues));
    if (throwing) throw new IllegalStateException("no network");
    if (dropping) return;
    last =
        new Thread(
            () -> {
              try {
                HttpRequest.Builder request =
                    HttpRequest.newBuilder(URI.create(url))
                        .method(method, HttpRequest.BodyPublishers.ofString(body));
                for (int i = 0; i < headerNames.length; i++) {
                  request.header(headerNames[i], headerValues[i]);
                }
                HttpResponse<byte[]> response =
                    client.send(request.build(), HttpResponse.BodyHandlers.ofByteArray());
                promise.resolve(
                    new HTTPClientResponseHandler.HTTPResponse(
                        response.statusCode(), response.body()));
              } catch (Exception e) {
                promise.reject(e.toString());
              }
            });
    last.start();
  }

  /** Waits for the request thread that ran last. */
  public void join() throws InterruptedException {
    Thread thread;
    synchronized (this) {
      thread = last;
    }
    if (thread != null) thread.join();
  }

  public synchronized String seenLog() {
    return String.join("\n", seen);
  }
}
