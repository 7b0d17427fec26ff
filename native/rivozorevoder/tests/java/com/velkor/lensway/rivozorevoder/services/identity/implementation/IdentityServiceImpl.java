package com.velkor.lensway.rivozorevoder.services.identity.implementation;

import com.velkor.lensway.rivozorevoder.services.identity.interfaces.IdentityService;
import com.velkor.lensway.rivozorevoder.testing.Answers;
import com.velkor.promisebridge.NativeDataPromise;

/** The fake identity service: its requests go to {@link #answers}. */
public class IdentityServiceImpl implements IdentityService {
  public final Answers answers = new Answers();

  public void getPageScopedID(NativeDataPromise promise) {
    answers.request("getPageScopedID", promise);
  }

  public void getAccessToken(NativeDataPromise promise) {
    answers.request("getAccessToken", promise);
  }

  public void getAppScopedID(NativeDataPromise promise) {
    answers.request("getAppScopedID", promise);
  }

  public void getFullName(NativeDataPromise promise) {
    answers.request("getFullName", promise);
  }

  public void getEmailAddress(NativeDataPromise promise) {
    answers.request("getEmailAddress", promise);
  }
}
