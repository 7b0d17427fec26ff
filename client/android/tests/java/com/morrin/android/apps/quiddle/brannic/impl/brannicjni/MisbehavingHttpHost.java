package com.morrin.android.apps.quiddle.brannic.impl.brannicjni;

// A host that answers every request inside doHttpRequest with one body, breaking the context's
// protocol in the way its mode names: "errorAfterBody" (onError after part of the body),
// "bodyAfterSuccess" (the second half written after onSuccess), "successTwice" (onSuccess, then
// onSuccess and onError again) or "throwing" (answers, then throws from doHttpRequest; its other
// methods throw too).
public final class MisbehavingHttpHost implements leanbridge__PlatformDelegate {
  private final String mode;
  private final byte[] body;
  private final String contentRange;
  private boolean lateWriteAccepted;

  public MisbehavingHttpHost(String mode, byte[] body, String contentRange) {
    this.mode = mode;
    this.body = body;
    this.contentRange = contentRange;
  }

  public synchronized boolean lateWriteAccepted() { return lateWriteAccepted; }

  @Override
  public void execute(long delayMillis, long taskHandle) {
    if (mode.equals("throwing")) {
      leanbridge__PlatformDelegate_Task.native_close(taskHandle);
      throw new IllegalStateException("execute throws");
    }
    leanbridge__PlatformDelegate_Task.native_run(taskHandle);
    leanbridge__PlatformDelegate_Task.native_close(taskHandle);
  }

  @Override
  public boolean hasBrannicLock() {
    return true;
  }

  @Override
  public boolean isOnline() {
    if (mode.equals("throwing")) throw new IllegalStateException("isOnline throws");
    return true;
  }

  @Override
  public void listenForNetworkStatusChange(long callbackHandle) {
    leanbridge__PlatformDelegate_NetworkStatusChangeCallback.native_close(callbackHandle);
    if (mode.equals("throwing")) throw new IllegalStateException("listen throws");
  }

  @Override
  public void doHttpRequest(long context) {
    try {
      leanbridge__HttpRequestContext.native_addResponseHeader(context, "Content-Range", contentRange);
      int half = body.length / 2;
      switch (mode) {
        case "errorAfterBody": {
          byte[] part = java.util.Arrays.copyOf(body, 10);
          leanbridge__HttpRequestContext.native_writeResponseBody(context, part, part.length);
          leanbridge__HttpRequestContext.native_onError(context, 14, "connection reset after 10 bytes");
          break;
        }
        case "bodyAfterSuccess": {
          byte[] first = java.util.Arrays.copyOfRange(body, 0, half);
          byte[] second = java.util.Arrays.copyOfRange(body, half, body.length);
          leanbridge__HttpRequestContext.native_writeResponseBody(context, first, first.length);
          leanbridge__HttpRequestContext.native_onSuccess(context, 206);
          boolean accepted =
              leanbridge__HttpRequestContext.native_writeResponseBody(context, second, second.length);
          synchronized (this) {
            lateWriteAccepted = accepted;
          }
          break;
        }
        case "successTwice":
          leanbridge__HttpRequestContext.native_writeResponseBody(context, body, body.length);
          leanbridge__HttpRequestContext.native_onSuccess(context, 206);
          leanbridge__HttpRequestContext.native_onSuccess(context, 500);
          leanbridge__HttpRequestContext.native_onError(context, 14, "late error");
          break;
        case "throwing":
          leanbridge__HttpRequestContext.native_writeResponseBody(context, body, body.length);
          leanbridge__HttpRequestContext.native_onSuccess(context, 206);
          throw new IllegalStateException("doHttpRequest throws after answering");
        default:
          throw new IllegalArgumentException(mode);
      }
    } finally {
      leanbridge__HttpRequestContext.native_close(context);
    }
  }
}
