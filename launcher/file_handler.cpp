#include "file_handler.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "byte_range.h"
#include "constants.h"

namespace tival {
namespace {

std::string_view contentTypeOf(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

// Resolves "." and ".." the way a browser would, never above the root, so
// that no spelling of a path can name anything but a file at the top.
std::string cleanPath(std::string_view path) {
  const bool trailingSlash = path.size() > 1 && path.back() == '/';
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const auto segment = path.substr(0, slash);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  std::string clean;
  for (auto segment : segments) clean.append("/").append(segment);
  if (clean.empty()) return "/";
  if (trailingSlash) clean.push_back('/');
  return clean;
}

// Sent with the page files. The page runs its own script and style sheet
// only; the style attributes its screens write stay allowed, inline script
// does not. Images and the one font the style sheet carries come as data
// addresses. No other page may frame it (and click its quit control), and
// nothing of it leaves in a Referer.
constexpr std::pair<std::string_view, std::string_view> kPageFileHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; style-src-attr 'unsafe-inline'; "
     "img-src data:; font-src data:; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
     "form-action 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
};

Response fileResponse(const Request& request, std::string_view name, std::string_view bytes) {
  Response response = makeResponse(request, http::status::ok, contentTypeOf(name), bytes);
  response.set(http::field::accept_ranges, "bytes");
  for (const auto& [header, value] : kPageFileHeaders) response.set(header, value);

  const auto range = request.find(http::field::range);
  // Without a validator no "If-Range" can match, so it always means the whole file.
  if (range != request.end() && request.find(http::field::if_range) == request.end()) {
    const auto selection = selectByteRange(range->value(), bytes.size());
    const std::string size = std::to_string(bytes.size());
    if (selection.kind == RangeSelection::Kind::unsatisfiable) {
      response.result(http::status::range_not_satisfiable);
      response.set(http::field::content_range, "bytes */" + size);
      response.erase(http::field::content_type);
      response.body() = {};
    } else if (selection.kind == RangeSelection::Kind::single) {
      const auto [first, last] = selection.range;
      response.result(http::status::partial_content);
      response.set(http::field::content_range,
                   "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + size);
      response.body() = {bytes.data() + first, static_cast<std::size_t>(last - first + 1)};
    }
  }
  return response;
}

}  // namespace

Response serveFile(const Request& request, std::string_view path, const PageDirectory& pages) {
  const auto decoded = percentDecode(path);
  if (!decoded) return makeResponse(request, http::status::bad_request, kPlainText, kBadRequestMessage);

  const std::string clean = cleanPath(*decoded);
  if (clean == "/index.html") {
    Response response = makeResponse(request, http::status::moved_permanently, {}, {});
    response.set(http::field::location, "./");
    return response;
  }
  const std::string_view name = clean == "/" ? std::string_view("index.html") : std::string_view(clean).substr(1);
  if (const auto* file = pages.find(name)) return fileResponse(request, file->name, file->bytes);
  return makeResponse(request, http::status::not_found, kPlainText, kNotFoundMessage);
}

}  // namespace tival
