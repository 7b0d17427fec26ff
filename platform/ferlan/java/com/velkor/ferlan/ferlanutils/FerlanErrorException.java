package com.velkor.ferlan.ferlanutils;

import com.velkor.ferlan.ferlanapi.FerlanError;

/** A request failure as an exception. */
public class FerlanErrorException extends Exception {
  private final FerlanError mError;

  public FerlanErrorException(FerlanError error) {
    super(String.valueOf(error));
    mError = error;
  }

  public FerlanError getError() {
    return mError;
  }
}
