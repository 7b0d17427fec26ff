package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

import java.io.ByteArrayOutputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.security.KeyStore;
import java.security.cert.Certificate;
import java.security.cert.CertificateFactory;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.PriorityQueue;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import javax.net.ssl.HttpsURLConnection;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLSocketFactory;
import javax.net.ssl.TrustManagerFactory;

// The host side of the bridge for tests: tasks wait in a delay queue on a manual clock and run on
// the thread that calls runReady (the one that initialized the client); HTTP goes out over
// HttpsURLConnection trusting one certificate, asynchronous requests on a thread of their own.
// Each operation can be made to throw once; a handle given to a call that throws is still this
// host's: it closes it first, or, made to keep it, queues it as if the call had gone well.
public final class TestPlatformDelegate implements leanbridge__PlatformDelegate {
  private static final class Task {
    final long due;
    final long order;
    final long handle;

    Task(long due, long order, long handle) {
      this.due = due;
      this.order = order;
      this.handle = handle;
    }
  }

  private final PriorityQueue<Task> tasks =
      new PriorityQueue<>((a, b) -> a.due != b.due ? Long.compare(a.due, b.due)
                                                   : Long.compare(a.order, b.order));
  private final List<Long> networkCallbacks = new ArrayList<>();
  private final ExecutorService httpThread = Executors.newSingleThreadExecutor(runnable -> {
    Thread thread = new Thread(runnable, "test-http");
    thread.setDaemon(true);
    return thread;
  });
  private final SSLSocketFactory sockets;
  private long now;
  private long order;
  private boolean online = true;
  private boolean throwExecute, throwIsOnline, throwListen, throwHttp;
  private boolean keepWhenThrowing;
  private int executeCalls, httpRequests, asyncRequests, inFlight;
  private long lastDelay = -1;
  private String bearerToken = "";
  private boolean asyncInline;
  // A hold on one request's body: the next request to a URL holding `holdUrl` stops in its body
  // once `holdAfter` bytes are read, until released or `holdMillis` have passed.
  private String holdUrl;
  private long holdAfter, holdMillis;
  private boolean held, holdReleased, holdTimedOut, heldFinished, heldReadFailed;
  private int heldRead = Integer.MIN_VALUE;

  public TestPlatformDelegate(String caPath) throws Exception {
    sockets = caPath.isEmpty() ? null : trusting(caPath);
  }

  private static SSLSocketFactory trusting(String caPath) throws Exception {
    Certificate certificate;
    try (InputStream in = new FileInputStream(caPath)) {
      certificate = CertificateFactory.getInstance("X.509").generateCertificate(in);
    }
    KeyStore store = KeyStore.getInstance(KeyStore.getDefaultType());
    store.load(null, null);
    store.setCertificateEntry("fixture", certificate);
    TrustManagerFactory trust =
        TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
    trust.init(store);
    SSLContext context = SSLContext.getInstance("TLS");
    context.init(null, trust.getTrustManagers(), null);
    return context.getSocketFactory();
  }

  public synchronized void throwOnNext(String operation) {
    switch (operation) {
      case "execute": throwExecute = true; keepWhenThrowing = false; break;
      case "executeKeeping": throwExecute = true; keepWhenThrowing = true; break;
      case "isOnline": throwIsOnline = true; break;
      case "listen": throwListen = true; keepWhenThrowing = false; break;
      case "listenKeeping": throwListen = true; keepWhenThrowing = true; break;
      case "http": throwHttp = true; break;
      default: throw new IllegalArgumentException(operation);
    }
  }

  // The host signs requests that come without a token.
  public synchronized void setBearerToken(String token) {
    bearerToken = token;
  }

  // Asynchronous requests completed inside doHttpRequest, on the calling thread.
  public synchronized void setAsyncInline(boolean inline) {
    asyncInline = inline;
  }

  public synchronized void setOnline(boolean online) {
    this.online = online;
  }

  public synchronized int executeCalls() { return executeCalls; }
  public synchronized long lastDelay() { return lastDelay; }
  public synchronized int pendingTasks() { return tasks.size(); }
  public synchronized int httpRequests() { return httpRequests; }
  public synchronized int asyncRequests() { return asyncRequests; }
  public synchronized int networkCallbacks() { return networkCallbacks.size(); }

  @Override
  public synchronized void execute(long delayMillis, long taskHandle) {
    ++executeCalls;
    lastDelay = delayMillis;
    boolean fail = throwExecute;
    throwExecute = false;
    if (fail && !keepWhenThrowing) {
      leanbridge__PlatformDelegate_Task.native_close(taskHandle);
      throw new IllegalStateException("execute made to throw");
    }
    tasks.add(new Task(now + delayMillis, order++, taskHandle));
    notifyAll();
    if (fail) throw new IllegalStateException("execute made to throw after queueing");
  }

  // Runs every task due now, and those they queue; answers how many ran.
  public int runReady() {
    int ran = 0;
    while (true) {
      Task task;
      synchronized (this) {
        task = tasks.peek();
        if (task == null || task.due > now) return ran;
        tasks.poll();
      }
      leanbridge__PlatformDelegate_Task.native_run(task.handle);
      leanbridge__PlatformDelegate_Task.native_close(task.handle);
      ++ran;
    }
  }

  public synchronized long now() { return now; }

  public synchronized void advance(long millis) {
    now += millis;
  }

  // Moves the clock to the first waiting task, when nothing runs now and no request is out.
  public synchronized boolean advanceToNext() {
    Task task = tasks.peek();
    if (task == null || inFlight > 0) return false;
    if (task.due > now) now = task.due;
    return true;
  }

  public synchronized int inFlight() { return inFlight; }

  public synchronized void holdBody(String urlPart, long afterBytes, long millis) {
    holdUrl = urlPart;
    holdAfter = afterBytes;
    holdMillis = millis;
    held = holdReleased = holdTimedOut = heldFinished = heldReadFailed = false;
    heldRead = Integer.MIN_VALUE;
  }

  // Whether the held request stopped in its body within the time limit.
  public synchronized boolean awaitHeld(long timeoutMillis) throws InterruptedException {
    return awaitFlag(() -> held, timeoutMillis);
  }

  public synchronized void releaseHeld() {
    holdReleased = true;
    notifyAll();
  }

  // Whether the held request ended within the time limit.
  public synchronized boolean awaitHeldFinished(long timeoutMillis) throws InterruptedException {
    return awaitFlag(() -> heldFinished, timeoutMillis);
  }

  // The first read of the held body after the hold: what it answered, or whether it threw.
  public synchronized int heldRead() { return heldRead; }
  public synchronized boolean heldReadFailed() { return heldReadFailed; }
  // Whether the hold let go at its deadline, not released.
  public synchronized boolean holdTimedOut() { return holdTimedOut; }

  private boolean awaitFlag(java.util.function.BooleanSupplier flag, long timeoutMillis)
      throws InterruptedException {
    long end = System.nanoTime() + timeoutMillis * 1_000_000L;
    while (!flag.getAsBoolean()) {
      long left = (end - System.nanoTime()) / 1_000_000L;
      if (left <= 0) return false;
      wait(left);
    }
    return true;
  }

  private synchronized boolean claimHold(String url) {
    if (holdUrl == null || !url.contains(holdUrl)) return false;
    holdUrl = null;
    return true;
  }

  private synchronized void waitInHold() throws InterruptedException {
    held = true;
    notifyAll();
    if (!awaitFlag(() -> holdReleased, holdMillis)) holdTimedOut = true;
  }

  private synchronized void heldEnded(boolean failed, int read) {
    heldReadFailed = failed;
    heldRead = read;
  }

  private synchronized void heldRequestFinished() {
    heldFinished = true;
    notifyAll();
  }

  // Shuts the client down and closes it, then its cloud store, as an app going away does: here,
  // or on a Java thread of its own, which is returned started.
  public static Thread closeClient(long client, long store, boolean onThread) {
    Runnable close = () -> {
      leanbridge__Brannic.native_shutdown(client);
      leanbridge__Brannic.native_close(client);
      leanbridge__CloudStore.native_close(store);
    };
    if (!onThread) {
      close.run();
      return null;
    }
    Thread thread = new Thread(close, "test-closing");
    thread.setDaemon(true);
    thread.start();
    return thread;
  }

  // Waits until a task is due; false when none came within the time limit.
  public synchronized boolean awaitTask(long timeoutMillis) throws InterruptedException {
    long end = System.nanoTime() + timeoutMillis * 1_000_000L;
    while (tasks.isEmpty() || tasks.peek().due > now) {
      long left = (end - System.nanoTime()) / 1_000_000L;
      if (left <= 0) return false;
      wait(left);
    }
    return true;
  }

  // Closes the tasks never run and the network callbacks.
  public void closeAll() {
    List<Long> handles = new ArrayList<>();
    synchronized (this) {
      for (Task task : tasks) handles.add(task.handle);
      tasks.clear();
    }
    for (long handle : handles) leanbridge__PlatformDelegate_Task.native_close(handle);
    synchronized (this) {
      handles = new ArrayList<>(networkCallbacks);
      networkCallbacks.clear();
    }
    for (long handle : handles) {
      leanbridge__PlatformDelegate_NetworkStatusChangeCallback.native_close(handle);
    }
  }

  public void reportNetwork(boolean online) {
    List<Long> handles;
    synchronized (this) {
      this.online = online;
      handles = new ArrayList<>(networkCallbacks);
    }
    for (long handle : handles) {
      leanbridge__PlatformDelegate_NetworkStatusChangeCallback.native_call(handle, online);
    }
  }

  @Override
  public boolean hasBrannicLock() {
    return true;
  }

  @Override
  public synchronized boolean isOnline() {
    if (throwIsOnline) {
      throwIsOnline = false;
      throw new IllegalStateException("isOnline made to throw");
    }
    return online;
  }

  @Override
  public synchronized void listenForNetworkStatusChange(long callbackHandle) {
    boolean fail = throwListen;
    throwListen = false;
    if (fail && !keepWhenThrowing) {
      leanbridge__PlatformDelegate_NetworkStatusChangeCallback.native_close(callbackHandle);
      throw new IllegalStateException("listenForNetworkStatusChange made to throw");
    }
    networkCallbacks.add(callbackHandle);
    if (fail) throw new IllegalStateException("listenForNetworkStatusChange made to throw after keeping");
  }

  @Override
  public void doHttpRequest(long context) {
    boolean fail;
    synchronized (this) {
      ++httpRequests;
      fail = throwHttp;
      throwHttp = false;
    }
    if (fail) {
      leanbridge__HttpRequestContext.native_close(context);
      throw new IllegalStateException("doHttpRequest made to throw");
    }
    synchronized (this) {
      ++inFlight;
    }
    if (leanbridge__HttpRequestContext.native_isAsync(context)) {
      boolean inline;
      synchronized (this) {
        ++asyncRequests;
        inline = asyncInline;
      }
      if (inline) {
        perform(context);
      } else {
        httpThread.execute(() -> perform(context));
      }
    } else {
      perform(context);
    }
  }

  private void perform(long context) {
    boolean claimed = false;
    try {
      URL url = new URL(leanbridge__HttpRequestContext.native_getUrl(context));
      claimed = claimHold(url.toString());
      HttpsURLConnection connection = (HttpsURLConnection) url.openConnection();
      if (sockets != null) connection.setSSLSocketFactory(sockets);
      connection.setInstanceFollowRedirects(false);
      connection.setRequestMethod(leanbridge__HttpRequestContext.native_getMethod(context));
      boolean signed = false;
      for (String[] header : headers(leanbridge__HttpRequestContext.native_getRequestHeaders(context))) {
        String name = header[0];
        if (name.equalsIgnoreCase("Authorization")) {
          // The client's credential is empty on this host: a bare "Bearer" is replaced.
          if (header[1].trim().equalsIgnoreCase("Bearer")) continue;
          signed = true;
        }
        // The connection writes these itself.
        if (name.equalsIgnoreCase("Host") || name.equalsIgnoreCase("Content-Length")
            || name.equalsIgnoreCase("Connection") || name.equalsIgnoreCase("Transfer-Encoding")) {
          continue;
        }
        connection.addRequestProperty(name, header[1]);
      }
      String token;
      synchronized (this) {
        token = bearerToken;
      }
      if (!signed && !token.isEmpty()) connection.setRequestProperty("Authorization", "Bearer " + token);
      if (leanbridge__HttpRequestContext.native_hasRequestBody(context)) {
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        byte[] chunk = new byte[8192];
        int read;
        boolean holding = claimed;
        while (true) {
          final boolean justHeld = holding && body.size() >= holdAfter;
          if (justHeld) {
            waitInHold();
            holding = false;
          }
          try {
            read = leanbridge__HttpRequestContext.native_readRequestBody(context, chunk, chunk.length);
          } catch (Exception e) {
            // An unreadable body is an IOException thrown by the native.
            if (justHeld) heldEnded(true, -1);
            throw e;
          }
          if (justHeld) heldEnded(false, read);
          if (read < 0) break;
          body.write(chunk, 0, read);
          if (read == 0) break;
        }
        byte[] bytes = body.toByteArray();
        String type = connection.getRequestProperty("Content-Type");
        if (!token.isEmpty() && type != null && type.startsWith("multipart/mixed")) {
          bytes = signParts(bytes, token);
        }
        connection.setDoOutput(true);
        connection.setFixedLengthStreamingMode(bytes.length);
        try (OutputStream out = connection.getOutputStream()) {
          out.write(bytes);
        }
      }
      int code = connection.getResponseCode();
      for (Map.Entry<String, List<String>> header : connection.getHeaderFields().entrySet()) {
        if (header.getKey() == null) continue;  // the status line
        for (String value : header.getValue()) {
          leanbridge__HttpRequestContext.native_addResponseHeader(context, header.getKey(), value);
        }
      }
      InputStream in = code >= 400 ? connection.getErrorStream() : connection.getInputStream();
      if (in != null) {
        try (InputStream body = in) {
          byte[] chunk = new byte[8192];
          int read;
          while ((read = body.read(chunk)) > 0) {
            if (!leanbridge__HttpRequestContext.native_writeResponseBody(context, chunk, read)) break;
          }
        }
      }
      leanbridge__HttpRequestContext.native_onSuccess(context, code);
    } catch (IOException | InterruptedException e) {
      leanbridge__HttpRequestContext.native_onError(context, 14, e.toString());
    } finally {
      leanbridge__HttpRequestContext.native_close(context);
      synchronized (this) {
        --inFlight;
        notifyAll();
      }
      if (claimed) heldRequestFinished();
    }
  }

  // The parts of a batch carry their own requests: each unsigned one gets the host's token.
  static byte[] signParts(byte[] body, String token) {
    String text = new String(body, StandardCharsets.ISO_8859_1);
    java.util.regex.Matcher part = java.util.regex.Pattern.compile(
        "(?m)^(GET|POST|PUT|DELETE|PATCH) \\S+ HTTP/1\\.1\r\n").matcher(text);
    StringBuilder out = new StringBuilder();
    int last = 0;
    while (part.find()) {
      out.append(text, last, part.end());
      int headersEnd = text.indexOf("\r\n\r\n", part.end());
      String headers = headersEnd < 0 ? "" : text.substring(part.end(), headersEnd).toLowerCase();
      if (!headers.contains("authorization:")) out.append("Authorization: Bearer ").append(token).append("\r\n");
      last = part.end();
    }
    out.append(text, last, text.length());
    return out.toString().getBytes(StandardCharsets.ISO_8859_1);
  }

  // HttpRequestHeaders: field 1 repeated {1 name, 2 value}.
  static List<String[]> headers(byte[] bytes) {
    List<String[]> out = new ArrayList<>();
    WireReader reader = new WireReader(bytes, 0, bytes.length);
    while (reader.more()) {
      int tag = (int) reader.varint();
      if (tag != ((1 << 3) | 2)) {
        reader.skip(tag);
        continue;
      }
      int length = (int) reader.varint();
      WireReader header = new WireReader(bytes, reader.position, reader.position + length);
      reader.position += length;
      String[] pair = {"", ""};
      while (header.more()) {
        int field = (int) header.varint();
        if ((field & 7) != 2) {
          header.skip(field);
          continue;
        }
        int size = (int) header.varint();
        String text = new String(bytes, header.position, size, StandardCharsets.UTF_8);
        header.position += size;
        if ((field >>> 3) == 1) pair[0] = text;
        if ((field >>> 3) == 2) pair[1] = text;
      }
      out.add(pair);
    }
    return out;
  }

  static final class WireReader {
    final byte[] bytes;
    int position;
    final int end;

    WireReader(byte[] bytes, int position, int end) {
      this.bytes = bytes;
      this.position = position;
      this.end = end;
    }

    boolean more() { return position < end; }

    long varint() {
      long value = 0;
      for (int shift = 0; shift < 64; shift += 7) {
        byte b = bytes[position++];
        value |= (long) (b & 0x7f) << shift;
        if ((b & 0x80) == 0) break;
      }
      return value;
    }

    void skip(int tag) {
      switch (tag & 7) {
        case 0: varint(); break;
        case 1: position += 8; break;
        case 2: position += (int) varint(); break;
        case 5: position += 4; break;
        default: position = end;
      }
    }
  }
}
