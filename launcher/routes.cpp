#include "routes.h"

#include <optional>

#include "constants.h"
#include "file_handler.h"
#include "text.h"

namespace tival {
namespace {

Response health(const Request& request, const ServiceContext& context) {
  Response response = makeResponse(request, http::status::ok, kPlainText, kHealthMarker);
  response.set(http::field::cache_control, "no-store");
  context.lastSeen.store(context.clock());
  return response;
}

Response quit(const Request& request, const ServiceContext& context) {
  // The method is compared as sent: "post" is not "POST".
  if (request.method_string() != "POST") {
    return makeResponse(request, http::status::method_not_allowed, kPlainText, kWrongMethodMessage);
  }
  // Only a page loaded from this very listener may stop it; other pages in
  // the same browser must not. Tools without an origin are local anyway; an
  // empty origin or two of them come from no browser, and are refused.
  const std::size_t origins = request.count(http::field::origin);
  if (origins > 1 || (origins == 1 && request[http::field::origin] != context.expectedOrigin)) {
    return makeResponse(request, http::status::forbidden, kPlainText, kRefusedOriginMessage);
  }
  Response response = makeResponse(request, http::status::ok, kPlainText, kQuitAcknowledgement);
  context.startDelayedExit();
  return response;
}

// The path of an origin-form target ("/a?b") or of an absolute-form one
// ("http://host/a?b"), which a server must accept too; nothing else names a path.
std::optional<std::string_view> pathOf(std::string_view target) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (startsWithNoCase(target, scheme)) {
      target.remove_prefix(scheme.size());
      const auto slash = target.find_first_of("/?");
      if (slash == std::string_view::npos || target[slash] == '?') return std::string_view("/");
      target.remove_prefix(slash);
      break;
    }
  }
  if (target.empty() || target.front() != '/') return std::nullopt;
  return target.substr(0, target.find('?'));
}

Response dispatch(const Request& request, const ServiceContext& context) {
  const auto path = pathOf(request.target());
  if (!path) return makeResponse(request, http::status::bad_request, kPlainText, kBadRequestMessage);
  if (*path == kHealthPath) return health(request, context);
  if (*path == kQuitPath) return quit(request, context);
  return serveFile(request, *path, context.pages);
}

}  // namespace

Response route(const Request& request, const ServiceContext& context) {
  Response response = dispatch(request, context);
  response.prepare_payload();
  if (request.method() == http::verb::head) response.body() = {};
  return response;
}

}  // namespace tival
