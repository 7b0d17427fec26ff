// URLs of the API-client library: splitting a URL into its parts, joining paths and resolving a
// relative reference (a redirect's Location, a batch part's path) against a base URL.
#pragma once

#include <string>
#include <string_view>

#include "sparrin/SparrinExport.h"

namespace sparrin::client {

// scheme:[//netloc]path[;params][?query][#fragment]; absent parts are empty.
class SPARRIN_EXPORT ParsedUrl {
 public:
  explicit ParsedUrl(std::string_view url);

  const std::string& url() const { return url_; }
  const std::string& scheme() const { return scheme_; }
  const std::string& netloc() const { return netloc_; }
  const std::string& path() const { return path_; }
  const std::string& params() const { return params_; }
  const std::string& query() const { return query_; }
  const std::string& fragment() const { return fragment_; }

 private:
  std::string url_;
  std::string scheme_;
  std::string netloc_;
  std::string path_;
  std::string params_;
  std::string query_;
  std::string fragment_;
};

// `base` and `path` with exactly one "/" between them; an empty side gives the other.
SPARRIN_EXPORT std::string JoinPath(std::string_view base, std::string_view path);
// `url` resolved against `base`; a url holding ":" is absolute and returned as it is. Empty when
// the relative path climbs above the root at its start.
SPARRIN_EXPORT std::string JoinUrl(std::string_view base, std::string_view url);

// True when `url` may carry a credential that was given for `origin`: the same scheme, the same
// host ignoring case and the same port (the scheme's default when none is written). A network
// location with user information or any character outside a host and port on either side never
// qualifies, since another parser could read a different host out of it.
SPARRIN_EXPORT bool MayCarryCredential(std::string_view origin, std::string_view url);

}  // namespace sparrin::client
