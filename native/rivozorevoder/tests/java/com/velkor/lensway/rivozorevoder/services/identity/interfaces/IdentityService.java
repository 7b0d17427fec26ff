package com.velkor.lensway.rivozorevoder.services.identity.interfaces;

import com.velkor.promisebridge.NativeDataPromise;

/** The identity service Java implements without a native peer. */
public interface IdentityService {
  void getPageScopedID(NativeDataPromise promise);

  void getAccessToken(NativeDataPromise promise);

  void getAppScopedID(NativeDataPromise promise);

  void getFullName(NativeDataPromise promise);

  void getEmailAddress(NativeDataPromise promise);
}
