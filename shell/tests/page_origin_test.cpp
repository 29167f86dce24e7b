// Which addresses are the application's own documents.
#include <gtest/gtest.h>

#include "page_origin.hpp"

namespace tandrel {
namespace {

TEST(PageOrigin, OnlyTheApplicationOriginIsLocal) {
  const struct {
    const char* uri;
    bool local;
  } cases[] = {
      {"tandrel://localhost/index.html", true},   {"tandrel://localhost/", true},
      {"tandrel://localhost", true},              {"tandrel://localhost?x=1", true},
      {"tandrel://localhost#top", true},          {"tandrel://localhost/sub/page.html?q#f", true},
      {"tandrel://localhost.example/", false},    {"tandrel://localhost:8080/", false},
      {"tandrel://localhostx/index.html", false}, {"tandrel://other/index.html", false},
      {"https://localhost/index.html", false},    {"http://tandrel.corvale.example/", false},
      {"about:blank", false},                     {"about:srcdoc", false},
      {"data:text/html,hi", false},               {"blob:tandrel://localhost/1234", false},
      {"", false},                                {"tandrel:", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::is_app_address(c.uri, "tandrel://localhost"), c.local) << c.uri;
    EXPECT_EQ(shell::page_context_of(c.uri, "tandrel://localhost"),
              c.local ? shell::PageContext::Local : shell::PageContext::Remote)
        << c.uri;
  }
  EXPECT_FALSE(shell::is_app_address("tandrel://localhost/", "")) << "no origin names every address";
}

}  // namespace
}  // namespace tandrel
