#include "routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "constants.h"
#include "page_address.h"

namespace {

using namespace tival;

const std::vector<PageDirectory::File> kFiles{
    {"index.html", "<!doctype html><p>frame</p>"},
    {"style.css", "body{color:red}"},
    {"app.js", "'use strict';\n"},
};

struct Fixture {
  std::atomic<std::int64_t> lastSeen{1000};
  int delayedExits = 0;
  ServiceContext context{PageDirectory(kFiles), originOf(addressText(kFixedPort)), lastSeen,
                         [] { return std::int64_t{5000}; }, [this] { ++delayedExits; }};

  Response send(std::string_view method, std::string_view target,
                const std::vector<std::pair<std::string, std::string>>& headers = {}) const {
    Request request;
    request.method_string(method);
    request.target(target);
    request.version(11);
    for (const auto& [name, value] : headers) request.insert(name, value);
    return route(request, context);
  }
};

std::string bodyOf(const Response& response) { return {response.body().data(), response.body().size()}; }

std::string header(const Response& response, http::field field) {
  auto it = response.find(field);
  return it == response.end() ? "<none>" : std::string(it->value());
}

TEST(HealthRoute, AnswersTheMarkerToAnyMethodAndRefreshesLastContact) {
  for (auto [method, target] : {std::pair{"GET", "/api/health"},
                                {"POST", "/api/health"},
                                {"GET", "/api/health?x=1"},
                                {"DELETE", "/api/health"}}) {
    SCOPED_TRACE(std::string(method) + " " + target);
    Fixture f;
    const Response response = f.send(method, target);
    EXPECT_EQ(response.result(), http::status::ok);
    EXPECT_EQ(bodyOf(response), "TIVAL-APP-V1");
    EXPECT_EQ(header(response, http::field::cache_control), "no-store");
    EXPECT_EQ(f.lastSeen.load(), 5000);
  }
}

TEST(HealthRoute, HeadGetsTheHeadersOnly) {
  Fixture f;
  const Response response = f.send("HEAD", "/api/health");
  EXPECT_EQ(response.result(), http::status::ok);
  EXPECT_EQ(header(response, http::field::content_length), "12");
  EXPECT_EQ(bodyOf(response), "");
  EXPECT_EQ(f.lastSeen.load(), 5000);
}

TEST(HealthRoute, OnlyTheExactPathIsContact) {
  for (const auto* target : {"/api/health/", "/api/healthz", "/api/%68ealth", "/API/health"}) {
    SCOPED_TRACE(target);
    Fixture f;
    EXPECT_EQ(f.send("GET", target).result(), http::status::not_found);
    EXPECT_EQ(f.lastSeen.load(), 1000);
  }
}

struct QuitCase {
  const char* name;
  const char* method;
  std::vector<std::pair<std::string, std::string>> headers;
  http::status status;
  std::string body;
};

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(QuitRoute, ChecksTheMethodFirstThenTheOrigin) {
  // Laid out by hand, to be read as a table.
  // clang-format off
  const std::vector<QuitCase> cases{
      {"GET", "GET", {}, http::status::method_not_allowed, "Méthode non autorisée\n"},
      {"lower-case post", "post", {}, http::status::method_not_allowed, "Méthode non autorisée\n"},
      {"GET with a foreign origin", "GET", {{"Origin", "http://evil.example"}}, http::status::method_not_allowed,
       "Méthode non autorisée\n"},
      {"no origin", "POST", {}, http::status::ok, "fermeture"},
      {"empty origin", "POST", {{"Origin", ""}}, http::status::forbidden, "Origine refusée\n"},
      {"own origin", "POST", {{"Origin", "http://127.0.0.1:18473"}}, http::status::ok, "fermeture"},
      {"host by name", "POST", {{"Origin", "http://localhost:18473"}}, http::status::forbidden, "Origine refusée\n"},
      {"file page", "POST", {{"Origin", "null"}}, http::status::forbidden, "Origine refusée\n"},
      {"trailing slash", "POST", {{"Origin", "http://127.0.0.1:18473/"}}, http::status::forbidden,
       "Origine refusée\n"},
      {"other port", "POST", {{"Origin", "http://127.0.0.1:18474"}}, http::status::forbidden, "Origine refusée\n"},
      {"own origin after another", "POST",
       {{"Origin", "http://127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:18473"}}, http::status::forbidden,
       "Origine refusée\n"},
      {"own origin twice", "POST", {{"Origin", "http://127.0.0.1:18473"}, {"Origin", "http://127.0.0.1:18473"}},
       http::status::forbidden, "Origine refusée\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const Response response = f.send(c.method, "/api/quit", c.headers);
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(bodyOf(response), c.body);
    EXPECT_EQ(header(response, http::field::content_type), "text/plain; charset=utf-8");
    EXPECT_EQ(f.delayedExits, c.status == http::status::ok ? 1 : 0);
    EXPECT_EQ(f.lastSeen.load(), 1000) << "a quit is not a contact";
  }
}

struct FileCase {
  const char* target;
  http::status status;
  std::string body;
  std::string contentType;
};

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(FileRoute, ServesTheThreeFilesUnderEverySpellingAndNothingElse) {
  const std::vector<FileCase> cases{
      {"/", http::status::ok, std::string(kFiles[0].bytes), "text/html; charset=utf-8"},
      {"/?v=2", http::status::ok, std::string(kFiles[0].bytes), "text/html; charset=utf-8"},
      {"/style.css", http::status::ok, std::string(kFiles[1].bytes), "text/css; charset=utf-8"},
      {"/app.js", http::status::ok, std::string(kFiles[2].bytes), "text/javascript; charset=utf-8"},
      {"/%61pp.js", http::status::ok, std::string(kFiles[2].bytes), "text/javascript; charset=utf-8"},
      {"/../../app.js", http::status::ok, std::string(kFiles[2].bytes), "text/javascript; charset=utf-8"},
      {"/x/..%2f..%2fapp.js", http::status::ok, std::string(kFiles[2].bytes), "text/javascript; charset=utf-8"},
      {"http://127.0.0.1:18473/app.js", http::status::ok, std::string(kFiles[2].bytes),
       "text/javascript; charset=utf-8"},
      {"/%2e%2e/etc/passwd", http::status::not_found, "Page introuvable\n", "text/plain; charset=utf-8"},
      {"/web/app.js", http::status::not_found, "Page introuvable\n", "text/plain; charset=utf-8"},
      {"/app.js/", http::status::not_found, "Page introuvable\n", "text/plain; charset=utf-8"},
      {"/app.js%00", http::status::not_found, "Page introuvable\n", "text/plain; charset=utf-8"},
      {"/missing", http::status::not_found, "Page introuvable\n", "text/plain; charset=utf-8"},
      {"/%zz", http::status::bad_request, "Requête invalide\n", "text/plain; charset=utf-8"},
      {"/%4", http::status::bad_request, "Requête invalide\n", "text/plain; charset=utf-8"},
      {"*", http::status::bad_request, "Requête invalide\n", "text/plain; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Fixture f;
    const Response response = f.send("GET", c.target);
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(bodyOf(response), c.body);
    EXPECT_EQ(header(response, http::field::content_type), c.contentType);
    EXPECT_EQ(header(response, http::field::last_modified), "<none>");
    EXPECT_EQ(header(response, http::field::etag), "<none>");
    EXPECT_EQ(f.lastSeen.load(), 1000) << "page files are not a contact";
  }
}

TEST(FileRoute, RedirectsTheFrameByNameToTheRoot) {
  for (const auto* target : {"/index.html", "/%69ndex.html", "/./index.html?x"}) {
    SCOPED_TRACE(target);
    Fixture f;
    const Response response = f.send("GET", target);
    EXPECT_EQ(response.result(), http::status::moved_permanently);
    EXPECT_EQ(header(response, http::field::location), "./");
  }
}

struct RangeCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> headers;
  http::status status;
  std::string body;
  std::string contentRange;
};

TEST(FileRoute, AnswersByteRanges) {
  const std::string css(kFiles[1].bytes);  // 15 bytes
  const std::vector<RangeCase> cases{
      {"first bytes", {{"Range", "bytes=0-3"}}, http::status::partial_content, "body", "bytes 0-3/15"},
      {"open end", {{"Range", "bytes=10-"}}, http::status::partial_content, ":red}", "bytes 10-14/15"},
      {"suffix", {{"Range", "bytes=-2"}}, http::status::partial_content, "d}", "bytes 13-14/15"},
      {"end past the size", {{"Range", "bytes=5-99"}}, http::status::partial_content, css.substr(5), "bytes 5-14/15"},
      {"start past the size", {{"Range", "bytes=15-"}}, http::status::range_not_satisfiable, "", "bytes */15"},
      {"several ranges", {{"Range", "bytes=0-1,4-5"}}, http::status::ok, css, "<none>"},
      {"unreadable", {{"Range", "bytes=5-2"}}, http::status::ok, css, "<none>"},
      {"other unit", {{"Range", "items=0-1"}}, http::status::ok, css, "<none>"},
      {"with If-Range", {{"Range", "bytes=0-3"}, {"If-Range", "\"x\""}}, http::status::ok, css, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const Response response = f.send("GET", "/style.css", c.headers);
    EXPECT_EQ(response.result(), c.status);
    EXPECT_EQ(bodyOf(response), c.body);
    EXPECT_EQ(header(response, http::field::content_range), c.contentRange);
    EXPECT_EQ(header(response, http::field::content_length), std::to_string(response.body().size()));
  }
}

// The page may run its own script and style sheet only (style attributes
// excepted), and no other page may frame it, sniff its files or learn its address.
// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(FileRoute, ThePageFilesAndOnlyThemCarryThePageSecurityHeaders) {
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; img-src data:; "
       "font-src data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
      {"X-Frame-Options", "DENY"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
  struct Case {
    const char* target;
    std::vector<std::pair<std::string, std::string>> headers;
    bool pageFile;
  };
  const std::vector<Case> cases{
      {"/", {}, true},
      {"/style.css", {}, true},
      {"/app.js", {}, true},
      {"/app.js", {{"Range", "bytes=0-3"}}, true},
      {"/api/health", {}, false},
      {"/api/quit", {}, false},
      {"/missing", {}, false},
      {"/index.html", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.headers.empty() ? "" : " with a range"));
    Fixture f;
    const Response response = f.send("GET", c.target, c.headers);
    for (const auto& [name, value] : expected) {
      const auto found = response.find(name);
      if (c.pageFile) {
        EXPECT_EQ(found == response.end() ? "<none>" : std::string(found->value()), value) << name;
      } else {
        EXPECT_EQ(found, response.end()) << name;
      }
    }
  }
}

TEST(FileRoute, KeepsTheConnectionAsTheRequestAsks) {
  Fixture f;
  EXPECT_TRUE(f.send("GET", "/").keep_alive());
  EXPECT_FALSE(f.send("GET", "/", {{"Connection", "close"}}).keep_alive());
}

}  // namespace
