#pragma once

#include <optional>

#include <boost/system/error_code.hpp>

#include "http_types.h"
#include "routes.h"

namespace tival {

// What the connection does once its read of a request has ended: the route's
// reply to a complete request; for one the parser refused, 400, or 431 when
// its header section is over the limit, either reply ending the connection;
// nothing, so that the connection just closes, when the peer went away, the
// header time limit passed or the socket failed.
std::optional<Response> replyTo(const boost::system::error_code& readError, const Request& request,
                                const ServiceContext& context);

}  // namespace tival
