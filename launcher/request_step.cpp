#include "request_step.h"

#include "constants.h"

namespace tival {
namespace {

// What the parser rejects, as opposed to what the socket or a timer reports.
bool isRefusedByParser(const boost::system::error_code& ec) {
  return ec.category() == make_error_code(http::error::bad_target).category() && ec != http::error::end_of_stream;
}

Response refusal(http::status status, std::string_view message) {
  Response response{status, 11};
  response.set(http::field::content_type, kPlainText);
  response.body() = {message.data(), message.size()};
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

}  // namespace

std::optional<Response> replyTo(const boost::system::error_code& readError, const Request& request,
                                const ServiceContext& context) {
  if (!readError) return route(request, context);
  if (readError == http::error::header_limit) {
    return refusal(http::status::request_header_fields_too_large, kHeaderTooLargeMessage);
  }
  if (isRefusedByParser(readError)) return refusal(http::status::bad_request, kBadRequestMessage);
  return std::nullopt;
}

}  // namespace tival
