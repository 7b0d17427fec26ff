package com.velkor.lensway.rivozorevoder.services.asset.implementation;

import com.velkor.lensway.rivozorevoder.services.asset.interfaces.AssetResponse;
import com.velkor.lensway.rivozorevoder.services.asset.interfaces.AssetService;
import com.velkor.promisebridge.NativeDataPromise;
import java.util.ArrayList;
import java.util.List;

/** The fake asset service: records each request and answers later, chunk by chunk. */
public class AssetServiceImpl implements AssetService {
  public final List<String> seen = new ArrayList<>();
  public boolean throwing;
  private NativeDataPromise pending;

  @Override
  public synchronized void getAsset(NativeDataPromise promise, String name, String mediaType) {
    seen.add(name + " " + mediaType);
    if (throwing) throw new IllegalStateException("no assets");
    pending = promise;
  }

  /** Answers the last request with one chunk, on a thread of its own; "" or the exception. */
  public String chunkOnThread(byte[] buffer, int length, boolean completed)
      throws InterruptedException {
    NativeDataPromise promise = pending;
    return onThread(() -> promise.resolve(new AssetResponse(completed, length, buffer)));
  }

  public String failOnThread(String message) throws InterruptedException {
    NativeDataPromise promise = pending;
    return onThread(() -> promise.reject(message));
  }

  public synchronized String seenLog() {
    return String.join(",", seen);
  }

  private static String onThread(Runnable answer) throws InterruptedException {
    String[] error = {""};
    Thread thread =
        new Thread(
            () -> {
              try {
                answer.run();
              } catch (Throwable t) {
                error[0] = t.toString();
              }
            });
    thread.start();
    thread.join();
    return error[0];
  }
}
