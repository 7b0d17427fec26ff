// A finished HTTP response from the cloud API: the first two bytes pick the status code, a
// third whether a body is there; the rest is the body. The response is classified as the
// client classifies every answer.
#include <string>

#include "client/fenwel_api/fenwel_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brannic::fenwel_api;
  if (size < 3) return 0;
  auto response = std::make_unique<sparrin::client::HttpResponse>();
  response->state()->set_http_code(100 + (data[0] | data[1] << 8) % 500);
  if (data[2] & 1) {
    response->body_writer()->Write(std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
    response->set_body_reader(response->body_writer()->NewDataReader());
  }
  response->state()->AutoTransitionAndNotifyIfDone();
  HttpResponseErrorMessage(*response);
  StatusWithMessage result;
  PreProcessHttpResponse(response.get(), &result, nullptr);
  return 0;
}
