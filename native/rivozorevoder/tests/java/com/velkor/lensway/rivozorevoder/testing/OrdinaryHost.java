package com.velkor.lensway.rivozorevoder.testing;

import com.velkor.lensway.rivozorevoder.arengineservices.effectservicehostmain.EffectServiceHostMain;
import com.velkor.lensway.rivozorevoder.dataproviders.facetracker.implementation.FaceTrackerDataProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.facetracker.interfaces.FaceTrackerDataProvider;
import com.velkor.lensway.rivozorevoder.dataproviders.segmentation.implementation.SegmentationDataProviderImpl;
import com.velkor.lensway.rivozorevoder.dataproviders.segmentation.interfaces.SegmentationDataProvider;
import com.velkor.lensway.rivozorevoder.services.touch.interfaces.TouchService;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * A Java host written the ordinary Android way: its service wrappers and its "apply effect"
 * (which calls the native prepare) are synchronized on the host; its destroys take the provider
 * under {@code synchronized (this)}, then hand its release to the thread that prepares (a
 * GL-thread queue) and wait for it. Every wait has a deadline: a wait that runs out throws, so
 * a hang fails by name.
 */
public class OrdinaryHost extends EffectServiceHostMain {
  private static final long DEADLINE_SECONDS = 20;

  private final BlockingQueue<Runnable> preparingThread = new ArrayBlockingQueue<>(16);

  /** The native prepare of the test, with the capabilities of an effect that tracks faces. */
  public native void prepareNative(boolean faces, boolean segmentation, boolean touch);

  /** The app's "apply effect": guarded by the host's monitor, as its creates are. */
  public synchronized void applyEffect(boolean faces, boolean segmentation, boolean touch) {
    preparer = Thread.currentThread();
    prepareNative(faces, segmentation, touch);
  }

  private volatile Thread preparer;

  /** The app's main-thread Handler: one thread that runs what is posted to it, in order. */
  private static final ExecutorService HANDLER = Executors.newSingleThreadExecutor(run -> {
    Thread thread = new Thread(run, "handler");
    thread.setDaemon(true);
    return thread;
  });

  /** The app's teardown, posted to its Handler; the result is done once the release ran. */
  public Future<?> postRelease() {
    return HANDLER.submit(this::release);
  }

  /** Releases the native host; guarded by the host's monitor, as the app's other entries are. */
  @Override
  public synchronized void release() {
    super.release();
  }

  /** Waits for a posted release, within the deadline (a wait that runs out throws). */
  public static void awaitRelease(Future<?> release) throws Exception {
    release.get(DEADLINE_SECONDS, TimeUnit.SECONDS);
  }

  /** Runs on the preparing thread between effects: the releases handed to it. */
  public void runHandedReleases() {
    Runnable release;
    while ((release = preparingThread.poll()) != null) release.run();
  }

  @Override
  public synchronized FaceTrackerDataProvider createFaceTrackerDataProvider() {
    return super.createFaceTrackerDataProvider();
  }

  @Override
  public synchronized SegmentationDataProvider createSegmentationDataProvider() {
    return super.createSegmentationDataProvider();
  }

  @Override
  public synchronized TouchService createTouchService() {
    return super.createTouchService();
  }

  @Override
  public void destroyFaceTrackerDataProvider() {
    final FaceTrackerDataProviderImpl provider;
    synchronized (this) {
      calls.add("destroyFaceTrackerDataProvider");
      provider = faceTracker;
      faceTracker = null;
    }
    if (provider != null)
      releaseOnPreparingThread(provider::release);
  }

  @Override
  public void destroySegmentationDataProvider() {
    final SegmentationDataProviderImpl provider;
    synchronized (this) {
      calls.add("destroySegmentationDataProvider");
      provider = segmentation;
      segmentation = null;
    }
    if (provider != null)
      releaseOnPreparingThread(provider::release);
  }

  @Override
  public synchronized void destroyTouchService() {
    super.destroyTouchService();
    if (touch != null)
      touch.release();
    touch = null;
  }

  /**
   * Hands the release to the preparing thread and waits until it ran, within the deadline.
   */
  private void releaseOnPreparingThread(Runnable release) {
    // A destroy of the prepare itself runs on the preparing thread already.
    if (Thread.currentThread() == preparer) {
      release.run();
      return;
    }
    CountDownLatch done = new CountDownLatch(1);
    try {
      if (!preparingThread.offer(() -> {
            release.run();
            done.countDown();
          }, DEADLINE_SECONDS, TimeUnit.SECONDS)) {
        throw new IllegalStateException("the preparing thread took no release");
      }
      if (!done.await(DEADLINE_SECONDS, TimeUnit.SECONDS)) {
        throw new IllegalStateException("the preparing thread never ran the release");
      }
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new IllegalStateException(e);
    }
  }
}
