package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.promisebridge.NativeDataPromise;
import java.util.ArrayList;
import java.util.List;

/**
 * How a fake Java service answers the promises native code hands it: at once inside the call,
 * later from a thread of its own, by failing, or never. Counts every request by name.
 */
public class Answers {
  public static final int KEEP = 0;
  public static final int VALUE = 1;
  public static final int THROW = 2;
  public static final int REJECT = 3;

  public int mode = KEEP;
  public Object value;
  public final List<String> requests = new ArrayList<>();
  public final List<NativeDataPromise> pending = new ArrayList<>();
  /** Answers of single requests, over {@link #value}. */
  public final java.util.Map<String, Object> values = new java.util.HashMap<>();

  public synchronized void answerWith(String name, Object answer) {
    values.put(name, answer);
  }

  public synchronized void request(String name, NativeDataPromise promise) {
    requests.add(name);
    switch (mode) {
      case VALUE:
        promise.resolve(values.containsKey(name) ? values.get(name) : value);
        break;
      case THROW:
        throw new IllegalStateException(name + " refused");
      case REJECT:
        promise.reject(name + " failed");
        break;
      default:
        pending.add(promise);
    }
  }

  public synchronized int count(String name) {
    int n = 0;
    for (String request : requests) {
      if (request.equals(name)) n++;
    }
    return n;
  }

  public synchronized int total() {
    return requests.size();
  }

  /** Resolves every kept promise on a new thread; the first exception's text, or "". */
  public String resolveKeptOnThread(Object answer) throws InterruptedException {
    return eachOnThread(takeKept(), p -> p.resolve(answer));
  }

  public String rejectKeptOnThread(String message) throws InterruptedException {
    return eachOnThread(takeKept(), p -> p.reject(message));
  }

  /** Resolves the first kept promise again, after it was answered; the exception's text. */
  public String resolveAgainOnThread(NativeDataPromise promise, Object answer)
      throws InterruptedException {
    return onThread(() -> promise.resolve(answer));
  }

  public synchronized NativeDataPromise kept(int index) {
    return pending.get(index);
  }

  /** Forgets every kept promise, so that they can be collected unanswered. */
  public synchronized void dropKept() {
    pending.clear();
  }

  private synchronized List<NativeDataPromise> takeKept() {
    List<NativeDataPromise> promises = new ArrayList<>(pending);
    pending.clear();
    return promises;
  }

  /** Answers every promise, also after one of them throws. */
  private static String eachOnThread(
      List<NativeDataPromise> promises, java.util.function.Consumer<NativeDataPromise> answer)
      throws InterruptedException {
    String[] first = {""};
    String error =
        onThread(
            () -> {
              for (NativeDataPromise promise : promises) {
                try {
                  answer.accept(promise);
                } catch (RuntimeException e) {
                  if (first[0].isEmpty()) first[0] = e.toString();
                }
              }
            });
    return error.isEmpty() ? first[0] : error;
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
