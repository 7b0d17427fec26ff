package com.velkor.ferlan.ferlanapi;

/** Why a request failed: a category, a domain with a code in it, and a detail text. */
public final class FerlanError {
  public final int category;
  public final String domain;
  public final int code;
  public final String detail;

  public FerlanError(int category, String domain, int code, String detail) {
    this.category = category;
    this.domain = domain;
    this.code = code;
    this.detail = detail;
  }

  @Override
  public String toString() {
    return "FerlanError(" + category + ", " + domain + ", " + code + ", " + detail + ")";
  }
}
