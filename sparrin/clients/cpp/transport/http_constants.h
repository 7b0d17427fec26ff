// The HTTP texts of the API-client layer: header names, media types, methods and line
// separators. The request, transport, upload and batch code all read them from here.
#pragma once

namespace sparrin::client::http {

inline constexpr char kAuthorization[] = "Authorization";
inline constexpr char kContentLength[] = "Content-Length";
inline constexpr char kContentType[] = "Content-Type";
inline constexpr char kHost[] = "Host";
inline constexpr char kLocation[] = "Location";
inline constexpr char kTransferEncoding[] = "Transfer-Encoding";
inline constexpr char kUserAgent[] = "User-Agent";

inline constexpr char kTextHtml[] = "text/html";
inline constexpr char kApplicationJson[] = "application/json";
inline constexpr char kTextPlain[] = "text/plain";
inline constexpr char kFormUrlEncoded[] = "application/x-www-form-urlencoded";
inline constexpr char kMultipartMixed[] = "multipart/mixed";
inline constexpr char kMultipartRelated[] = "multipart/related";

inline constexpr char kDelete[] = "DELETE";
inline constexpr char kGet[] = "GET";
inline constexpr char kHead[] = "HEAD";
inline constexpr char kPatch[] = "PATCH";
inline constexpr char kPost[] = "POST";
inline constexpr char kPut[] = "PUT";

inline constexpr char kCrLf[] = "\r\n";
inline constexpr char kCrLfCrLf[] = "\r\n\r\n";

}  // namespace sparrin::client::http
