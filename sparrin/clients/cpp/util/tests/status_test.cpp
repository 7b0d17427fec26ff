/*
 * Pins the names of the canonical codes, the text form of a Status and the translation of HTTP
 * codes, including which message wins.
 */
#include "sparrin/clients/cpp/util/status.h"

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

TEST(StatusTest, NamesAndText) {
  EXPECT_EQ(StatusCodeName(0), "OK");
  EXPECT_EQ(StatusCodeName(7), "PERMISSION_DENIED");
  EXPECT_EQ(StatusCodeName(15), "DATA_LOSS");
  // 15 is the last named code, so 16 and -1 are the nearest values outside the table on either
  // side.
  EXPECT_EQ(StatusCodeName(16), "Error #16");
  EXPECT_EQ(StatusCodeName(-1), "Error #-1");
  EXPECT_EQ(Status().ToString(), "OK");
  EXPECT_EQ(Status(NOT_FOUND, "gone").ToString(), "NOT_FOUND: gone");
}

TEST(StatusTest, HttpCodesMapToCanonicalCodes) {
  struct Case {
    int32_t http;
    int32_t code;
    const char* message;
  };
  // 200 and 299 are the ends of the success range and 300 is the first code past it. 304 and 999
  // have no row and so get "Unknown".
  const Case cases[] = {
      {200, OK, "Http(200) OK"},
      {299, OK, "Http(299) OK"},
      {300, UNKNOWN, "Http(300) Unknown"},
      {304, UNKNOWN, "Http(304) Unknown"},
      {401, PERMISSION_DENIED, "Http(401) Unauthorized"},
      {404, NOT_FOUND, "Http(404) Not Found"},
      {409, FAILED_PRECONDITION, "Http(409) Conflict"},
      {416, OUT_OF_RANGE, "Http(416) Requested Range Not Satisfiable"},
      {503, UNAVAILABLE, "Http(503) Unavailable"},
      {509, RESOURCE_EXHAUSTED, "Http(509) Bandwidth Limit Exceeded"},
      {999, UNKNOWN, "Http(999) Unknown"},
  };
  for (const Case& c : cases) {
    auto [code, message] = StatusFromHttpCode(c.http);
    EXPECT_EQ(code, c.code) << c.http;
    EXPECT_EQ(message, c.message) << c.http;
  }
  EXPECT_EQ(StatusFromHttp(404, "").error_message(), "Http(404) Not Found");
  EXPECT_EQ(StatusFromHttp(404, "mine").error_message(), "mine");
  // The default text for 204 would be "Http(204) OK", but an OK status must drop it.
  EXPECT_TRUE(StatusFromHttp(204, "").ok());
  EXPECT_TRUE(StatusFromHttp(204, "").error_message().empty());
}

}  // namespace
}  // namespace sparrin::client
