// The absolute-URL test that the configuration's development address and the URL opener use. The
// expected answers are GLib's g_uri_is_valid, which the GTK build used before the test had a form
// of its own that builds for Windows too.
#include <gtest/gtest.h>

#include "tandrel/shell/context.hpp"

namespace tandrel {
namespace {

TEST(IsValidUrl, RefusesWhatBreaksTheGenericSyntaxOnly) {
  const struct {
    const char* url;
    bool valid;
  } cases[] = {
      // what the program hands it
      {"http://localhost:14280/", true}, {"https://example.com/product?from=tandrel#top", true},
      {"mailto:someone@example.com", true}, {"tel:+86-10-1234-5678", true},
      // a scheme: a letter, then letters, digits, "+", "-" and "."
      {"a+b-c.d:x", true}, {"noscheme", false}, {"1http://x", false}, {":x", false}, {"", false},
      {"no scheme/a:b", false}, {"http:", true}, {"http://", true},
      // escapes must be whole, and none stands for NUL
      {"https://example.com/%zz", false}, {"https://example.com/%4", false}, {"https://h/%00", false},
      {"s:%zz", false}, {"s:a#%zz", false}, {"s:a?%2", false}, {"https://%zz@h/", false},
      {"https://h%zz/", false}, {"https://exa%20mple/", true}, {"https://h/%E4%BD%A0", true},
      // other characters pass, as they do in GLib
      {"https://example.com/a b", true}, {"https://ex ample.com/", true}, {"https://é.com/", true},
      {"https://example.com/a|b", true}, {"https://h/a<b", true}, {"http://a^b/", true},
      {"https://h/\ta", true}, {"https://h]/", true}, {"https://h[/", true}, {"https://h/#a#b", true},
      {"https://u@h/", true}, {"https://a@b@c/", true},
      // ports: digits only, up to 65535; an empty one is none
      {"https://h:65535/", true}, {"https://h:0065535/", true}, {"https://h:65536/", false},
      {"https://h:80x/", false}, {"https://h:-1/", false}, {"https://h: 80/", false}, {"http://h:/", true},
      {"https://:80/", true},
      // a bracketed host is an IPv6 address, with a zone perhaps
      {"https://[::1]:80/", true}, {"https://[::1]:/", true}, {"https://[::ffff:1.2.3.4]/", true},
      {"https://[fe80::1%25eth0]/", true}, {"https://[2001:db8:0:0:0:0:2:1]/", true},
      {"https://[::1/", false}, {"x://[::1", false}, {"https://[zz]/", false}, {"https://[v1.x]/", false},
      {"https://[1.2.3.4]/", false}, {"https://[::1]]/", false}, {"http://[::1]x/", false},
      {"https://[1:2:3:4:5:6:7:8:9]/", false}, {"https://[1::2::3]/", false}, {"https://[::1.2.3.256]/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_valid_url(c.url), c.valid) << '"' << c.url << '"';
}

}  // namespace
}  // namespace tandrel
