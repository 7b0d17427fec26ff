/*
 * Checks how ParsedUrl cuts a URL into parts and how JoinPath and JoinUrl put parts together
 * again. Tables hold the exact expected results, and the last test runs cut and random texts
 * through the same functions, mostly just to see that they return.
 */
#include "sparrin/clients/cpp/util/url.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace sparrin::client {
namespace {

TEST(UrlTest, SplitsIntoParts) {
  struct Case {
    const char* url;
    const char* scheme;
    const char* netloc;
    const char* path;
    const char* params;
    const char* query;
    const char* fragment;
  };
  // The unusual rows pin details of the split: a "#" with nothing after it stays in the path, and
  // a ";" after the "?" belongs to the query, not to the params.
  const Case cases[] = {
      {"https://h.example:8443/a/b;p?q=1#f", "https", "h.example:8443", "/a/b", "p", "q=1", "f"},
      {"https://h", "https", "h", "", "", "", ""},
      {"https://h?x", "https", "h", "", "", "x", ""},
      {"/a/b#", "", "", "/a/b#", "", "", ""},
      {"a?b;c", "", "", "a", "", "b;c", ""},
      {"mailto:x@y", "mailto", "", "x@y", "", "", ""},
      {"//h/p", "", "h", "/p", "", "", ""},
      {"", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    ParsedUrl parsed(c.url);
    EXPECT_EQ(parsed.url(), c.url);
    EXPECT_EQ(parsed.scheme(), c.scheme) << c.url;
    EXPECT_EQ(parsed.netloc(), c.netloc) << c.url;
    EXPECT_EQ(parsed.path(), c.path) << c.url;
    EXPECT_EQ(parsed.params(), c.params) << c.url;
    EXPECT_EQ(parsed.query(), c.query) << c.url;
    EXPECT_EQ(parsed.fragment(), c.fragment) << c.url;
  }
}

TEST(UrlTest, JoinPathPutsOneSlashBetween) {
  const char* cases[][3] = {
      {"", "b", "b"},    {"a", "", "a"},     {"a/", "/b", "a/b"},
      {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"},
  };
  // One slash is kept when both sides bring one, and one is added when neither does; an empty side
  // adds no slash.
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c[0], c[1]), c[2]) << c[0] << " + " << c[1];
}

TEST(UrlTest, JoinUrlResolvesRelativeReferences) {
  // The base has params, a query and a fragment, so each row also shows which of them survive:
  // "?z" keeps "p", ";p2" drops "q", and "#g" keeps both.
  const char* base = "https://h.example/a/b/c;p?q#f";
  const char* cases[][2] = {
      {"../d", "https://h.example/a/d"},
      {"d", "https://h.example/a/b/d"},
      {"./d", "https://h.example/a/b/d"},
      {".", "https://h.example/a/b/"},
      {"d/..", "https://h.example/a/b/"},
      {"d/./e", "https://h.example/a/b/d/e"},
      {"/x/y?z", "https://h.example/x/y?z"},
      {"//other/p", "https://other/p"},
      {"?z", "https://h.example/a/b/c;p?z"},
      {";p2", "https://h.example/a/b/c;p2"},
      {"#g", "https://h.example/a/b/c;p?q#g"},
      {"http://elsewhere/x", "http://elsewhere/x"},
      {"../../../d", ""},
  };
  // "../../../d" merges to "/a/b/../../../d". Two steps up reach the root, the third climbs above
  // it, and the result is empty.
  for (const auto& c : cases) EXPECT_EQ(JoinUrl(base, c[0]), c[1]) << c[0];
  EXPECT_EQ(JoinUrl("https://h/a", "../../../d"), "");
  EXPECT_EQ(JoinUrl("", "x"), "x");
  // An empty reference gives the base back, and an empty base gives the reference back.
  EXPECT_EQ(JoinUrl("https://h/a", ""), "https://h/a");
}

TEST(UrlTest, HostileUrlsNeverCrash) {
  const std::string good = "https://h.example:1/a/../b/./c;p?q=1#f";
  const std::string alphabet = ":/?#;.=@%ab";
  std::mt19937 random(11);
  // The bound includes good.size(), so both the empty and the whole URL occur on each side of the
  // cut.
  for (size_t cut = 0; cut <= good.size(); ++cut) {
    ParsedUrl parsed(good.substr(0, cut));
    JoinUrl("https://h/x/y", good.substr(cut));
    JoinUrl(good.substr(0, cut), "../z");
  }
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (size_t n = random() % 16; n > 0; --n) text.push_back(alphabet[random() % alphabet.size()]);
    ParsedUrl parsed(text);
    // The network location and the path are separate pieces of the text, so together they can't be
    // longer than it.
    EXPECT_LE(parsed.netloc().size() + parsed.path().size(), text.size());
    JoinUrl("https://h/x/y/", text);
    JoinUrl(text, "a/../b");
  }
}

}  // namespace
}  // namespace sparrin::client
