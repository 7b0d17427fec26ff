package com.velkor.lensway.rivozorevoder.services.asset.interfaces;

import com.velkor.promisebridge.NativeDataPromise;

/** The asset service Java implements without a native peer. */
public interface AssetService {
  void getAsset(NativeDataPromise promise, String name, String mediaType);
}
