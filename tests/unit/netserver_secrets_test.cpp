
/*
 * Table tests for the text functions with which the server reads a request: upload tokens, the
 * Basic password, query parameters, base paths and routes. They work on plain strings and need no
 * running server. Lookups return an optional, which keeps a value that is missing or malformed
 * apart from one that is present but empty. target_path() yields the bare path that route_of()
 * compares against a base in the form normalize_base() gives.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "netserver/api.h"
#include "netserver/http_server.h"
#include "netserver/secrets.h"

namespace {

TEST(NetserverSecrets, TokensMatchExactlyAndNameTheirLabel) {
  const std::vector<netserver::UploadToken> tokens = {{"教务处", "abc"}, {"财务", "xyz"}};
  struct Case {
    std::string offered;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases = {
      {"abc", "教务处"}, {"xyz", "财务"}, {"ab", std::nullopt},     {"abcd", std::nullopt},
      {"ABC", std::nullopt}, {"", std::nullopt}, {"abc ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(netserver::match_token(tokens, c.offered), c.label) << c.offered;
  // A token configured as empty matches nothing, not even an empty offer; otherwise a request
  // without a token would pass under that label.
  EXPECT_EQ(netserver::match_token({{"empty", ""}}, ""), std::nullopt);
}

TEST(NetserverSecrets, RandomSecretsAreHexAndDiffer) {
  const std::string a = netserver::random_secret(16), b = netserver::random_secret(16);
  // The argument counts bytes, and each byte is written as two hex digits: 16 give 32.
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(NetserverSecrets, BasicAuthorization) {
  struct Case {
    std::string header;
    std::optional<std::string> password;
  };
  // The scheme's case and extra spaces around the value do not matter. The user part is dropped at
  // the first colon, so u:p:q yields p:q, and a text without a colon has no password at all.
  const std::vector<Case> cases = {
      {"Basic dXNlcjpwYXNz", "pass"},             // user:pass
      {"basic   dXNlcjpwYXNz  ", "pass"},
      {"Basic OnNlY3JldA==", "secret"},           // :secret
      {"Basic dTpwOnE=", "p:q"},                  // u:p:q, the password may hold colons
      {"Basic dXNlcg==", std::nullopt},           // user, no colon
      {"Basic dXNlcjpwYXNz=", std::nullopt},      // bad length
      {"Basic dXN=cjpwYXNz", std::nullopt},       // padding inside
      {"Bearer dXNlcjpwYXNz", std::nullopt},
      {"Basicx dXNlcjpwYXNz", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(netserver::basic_auth_password(c.header), c.password) << c.header;
  }
}

TEST(NetserverSecrets, QueryParametersAreFormDecoded) {
  // A plus sign decodes to a space, while a real plus has to arrive as %2B.
  EXPECT_EQ(netserver::query_parameter("token=%E5%AF%86%E9%92%A5+Q7x9%2B%2F~._-z", "token"),
            "密钥 Q7x9+/~._-z");
  EXPECT_EQ(netserver::query_parameter("a=1&token=&b=2", "token"), "");
  // Names are compared whole, so tok does not answer for token. A bare name without an equals
  // sign, as in the next check, counts as present and empty.
  EXPECT_EQ(netserver::query_parameter("a=1&tok=2", "token"), std::nullopt);
  EXPECT_EQ(netserver::query_parameter("token", "token"), "");
  // Escapes that are not two hex digits are kept as they stand.
  EXPECT_EQ(netserver::query_parameter("token=%zz%4", "token"), "%zz%4");
}

TEST(NetserverRoutes, BasePathsAndRoutes) {
  using netserver::Route;
  // A base gets one leading slash and no trailing one, and the root becomes empty, so appending
  // /api/... never doubles a slash.
  EXPECT_EQ(netserver::normalize_base("so"), "/so");
  EXPECT_EQ(netserver::normalize_base("//so//"), "/so");
  EXPECT_EQ(netserver::normalize_base("/"), "");
  EXPECT_EQ(netserver::normalize_base(""), "");
  EXPECT_EQ(netserver::normalize_base("/a/b/"), "/a/b");
  struct Case {
    std::string path, base;
    Route route;
  };
  // The whole path has to match: a trailing slash after an API path gives none, /sox does not
  // count as lying under /so, and dot segments are not resolved.
  const std::vector<Case> cases = {
      {"/so", "/so", Route::page},
      {"/so/", "/so", Route::page},
      {"/so/api/machines.php", "/so", Route::machines},
      {"/so/api/upload.php", "/so", Route::upload},
      {"/so/api/chunk.php", "/so", Route::chunk},
      {"/so/api/search", "/so", Route::search},
      {"/so/api/facets", "/so", Route::facets},
      {"/so/api/search/", "/so", Route::none},
      {"/api/facets", "", Route::facets},
      {"/sox/api/upload.php", "/so", Route::none},
      {"/api/upload.php", "/so", Route::none},
      {"/so/api/upload.php/", "/so", Route::none},
      {"/", "", Route::page},
      {"/api/chunk.php", "", Route::chunk},
      {"/so/../so/api/chunk.php", "/so", Route::none},
  };
  for (const Case& c : cases) EXPECT_EQ(netserver::route_of(c.path, c.base), c.route) << c.path;

  // A target in absolute form loses its scheme, in either case, and its host; with nothing behind
  // the host the path is /. A URL inside the query is left alone, because the query is cut off and
  // the target starts with a slash.
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"/so/api/machines.php?token=x", "/so/api/machines.php"},
      {"/so/", "/so/"},
      {"http://10.0.0.5:8800/so/api/upload.php", "/so/api/upload.php"},
      {"HTTP://server/so?x=http://y/", "/so"},
      {"http://server", "/"},
      {"/so/?next=http://elsewhere/so", "/so/"},
      {"*", "*"},
  };
  for (const auto& [target, path] : targets) EXPECT_EQ(netserver::target_path(target), path) << target;
}

}  // namespace
