/*
 * Splits URLs, joins them and compares their origins. ParsedUrl does the splitting, and both
 * JoinUrl and OriginOf build on its parts. JoinUrl merges a relative path with the base and passes
 * it through RemoveDotSegments, while MayCarryCredential compares two normalized origins. Failure
 * shows as an empty string from JoinUrl and as false from the origin functions.
 */
#include "sparrin/clients/cpp/util/url.h"

namespace sparrin::client {
namespace {

// Moves what follows the first `mark` of `text` into `part`, cutting `text` before the mark.
void SplitAtFirst(char mark, std::string* text, std::string* part) {
  size_t at = text->find(mark);
  // Without the mark both strings keep their values.
  if (at == std::string::npos) return;
  *part = text->substr(at + 1);
  text->resize(at);
}

// Collapses ".", ".." and "segment/.." in a merged absolute path. False when ".." climbs above
// the root at the start.
bool RemoveDotSegments(std::string* path) {
  // "/./" goes first, so that the ".." step below never takes a "." for the segment to remove.
  size_t at;
  while ((at = path->find("/./")) != std::string::npos) path->replace(at, 3, "/");
  // A final "/." names the directory itself, so only the dot goes: "/a/." becomes "/a/".
  if (path->size() >= 2 && path->compare(path->size() - 2, 2, "/.") == 0) path->pop_back();
  while ((at = path->find("/../")) != std::string::npos) {
    if (at == 0) return false;
    // Finds the start of the segment before the "..". In "/a/b/../d" the match is at 4 and the
    // segment starts at 2, so six characters become one "/" and "/a/d" remains.
    size_t segment = path->rfind('/', at - 1);
    if (segment == std::string::npos) {
      // The segment is the first of a path without a leading slash: "a/../b" becomes "b".
      path->erase(0, at + 4);
    } else {
      path->replace(segment, at + 4 - segment, "/");
    }
  }
  // A final "/.." has no slash after it, so the loop above misses it. "/a/b/.." is cut after the
  // slash at 2, giving "/a/".
  if (path->size() >= 3 && path->compare(path->size() - 3, 3, "/..") == 0) {
    if (path->size() == 3) return false;
    size_t segment = path->rfind('/', path->size() - 4);
    path->resize(segment == std::string::npos ? 0 : segment + 1);
  }
  return true;
}

void AppendTail(const std::string& params, const std::string& query, const std::string& fragment,
                std::string* out) {
  // Empty parts lose their mark as well, so the joined URL never gets a bare ";", "?" or "#" from
  // here.
  if (!params.empty()) *out += ";" + params;
  if (!query.empty()) *out += "?" + query;
  if (!fragment.empty()) *out += "#" + fragment;
}

// Scheme, host and port of a url in lower case, the port made explicit; false when the network
// location is not a plain host with an optional port.
bool OriginOf(std::string_view url, std::string* origin) {
  ParsedUrl parts(url);
  if (parts.scheme().empty() || parts.netloc().empty()) return false;
  std::string netloc;
  for (char c : parts.netloc()) {
    // User info, percent escapes and other unusual characters make the whole origin fail instead
    // of being interpreted.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!plain) return false;
    netloc.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::string scheme;
  for (char c : parts.scheme()) {
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  // A port follows the last ':' that is outside an IPv6 literal's brackets.
  const size_t bracket = netloc.rfind(']');
  const size_t colon = netloc.rfind(':');
  std::string host = netloc;
  std::string port;
  // In "[::1]" the last ":" comes before the "]", so there is no port; in "[::1]:80" it comes
  // after, and 80 is the port.
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    host = netloc.substr(0, colon);
    port = netloc.substr(colon + 1);
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
  }
  if (host.empty()) return false;
  if (port.empty()) {
    if (scheme == "https") port = "443";
    if (scheme == "http") port = "80";
  }
  while (port.size() > 1 && port.front() == '0') port.erase(0, 1);
  *origin = scheme + "://" + host + ":" + port;
  return true;
}

}  // namespace

bool MayCarryCredential(std::string_view origin, std::string_view url) {
  std::string expected;
  std::string actual;
  return OriginOf(origin, &expected) && OriginOf(url, &actual) && expected == actual;
}

// path_ starts as the whole URL and each step cuts a part from it, so the order matters: fragment,
// scheme, network location, query, params. What remains is the path.
ParsedUrl::ParsedUrl(std::string_view url) : url_(url), path_(url) {
  size_t hash = path_.find('#');
  // A "#" at the very end is not a fragment mark here and stays in the text.
  if (hash != std::string::npos && hash + 1 < path_.size()) {
    fragment_ = path_.substr(hash + 1);
    path_.resize(hash);
  }
  size_t colon = path_.find(':');
  if (colon != std::string::npos) {
    scheme_ = path_.substr(0, colon);
    path_.erase(0, colon + 1);
  }
  if (path_.compare(0, 2, "//") == 0) {
    size_t end = std::string::npos;
    for (char mark : {'/', ';', '?', '#'}) {
      end = path_.find(mark, 3);
      if (end != std::string::npos) break;
    }
    if (end == std::string::npos) {
      netloc_ = path_.substr(2);
      path_.clear();
    } else {
      netloc_ = path_.substr(2, end - 2);
      path_.erase(0, end);
    }
  }
  // The query is cut before the params, so a ";" inside it stays there: "a?b;c" has the query
  // "b;c" and no params.
  SplitAtFirst('?', &path_, &query_);
  SplitAtFirst(';', &path_, &params_);
}

std::string JoinPath(std::string_view base, std::string_view path) {
  if (base.empty()) return std::string(path);
  if (path.empty()) return std::string(base);
  bool base_slash = base.back() == '/';
  bool path_slash = path.front() == '/';
  std::string joined(base);
  if (base_slash && path_slash) {
    joined.append(path.substr(1));
  } else {
    if (!base_slash && !path_slash) joined.push_back('/');
    joined.append(path);
  }
  return joined;
}

std::string JoinUrl(std::string_view base, std::string_view url) {
  if (base.empty()) return std::string(url);
  if (url.empty() || url.find(':') != std::string_view::npos) {
    return std::string(url.empty() ? base : url);
  }
  ParsedUrl parsed_base(base);
  ParsedUrl parsed(url);
  std::string out;
  if (!parsed_base.scheme().empty()) out = parsed_base.scheme() + ":";
  // A reference with its own network location takes only the scheme from the base.
  if (!parsed.netloc().empty()) {
    out += "//" + parsed.netloc() + parsed.path();
    AppendTail(parsed.params(), parsed.query(), parsed.fragment(), &out);
    return out;
  }
  if (!parsed_base.netloc().empty()) out += "//" + parsed_base.netloc();
  const std::string& path = parsed.path();
  if (!path.empty() && path.front() == '/') {
    out += path;
    AppendTail(parsed.params(), parsed.query(), parsed.fragment(), &out);
  } else if (!path.empty()) {
    const std::string& base_path = parsed_base.path();
    size_t last_slash = base_path.rfind('/');
    // Keeps the base path up to its last slash, so "/a/b/c" with "d" gives "/a/b/d".
    std::string merged =
        (last_slash == std::string::npos ? std::string() : base_path.substr(0, last_slash + 1)) +
        path;
    // An empty result tells the caller that ".." climbed above the root.
    if (!RemoveDotSegments(&merged)) return std::string();
    out += merged;
    AppendTail(parsed.params(), parsed.query(), parsed.fragment(), &out);
  } else {
    out += parsed_base.path();
    bool has_params = !parsed.params().empty();
    bool has_query = !parsed.query().empty();
    // Without a path, the base fills in what the reference lacks, from left to right. New params
    // also drop the base's query, a new query keeps the base's params, and the base's fragment is
    // not used.
    AppendTail(has_params ? parsed.params() : parsed_base.params(),
               has_params || has_query ? parsed.query() : parsed_base.query(), parsed.fragment(),
               &out);
  }
  return out;
}

}  // namespace sparrin::client
