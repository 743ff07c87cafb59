#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

// Every fixed value the launcher and its page agree on. The fixed port is what
// keeps the page's origin, and with it the stored project, the same from one
// launch to the next.
namespace tival {

inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";
inline constexpr std::uint16_t kFixedPort = 18473;
inline constexpr std::uint16_t kAnyFreePort = 0;

inline constexpr std::string_view kHealthPath = "/api/health";
inline constexpr std::string_view kQuitPath = "/api/quit";
inline constexpr std::string_view kHealthMarker = "TIVAL-APP-V1";
inline constexpr std::string_view kQuitAcknowledgement = "fermeture";
inline constexpr std::string_view kWrongMethodMessage = "Méthode non autorisée\n";
inline constexpr std::string_view kRefusedOriginMessage = "Origine refusée\n";
inline constexpr std::string_view kNotFoundMessage = "Page introuvable\n";
inline constexpr std::string_view kBadRequestMessage = "Requête invalide\n";
inline constexpr std::string_view kHeaderTooLargeMessage = "En-têtes de requête trop grands\n";

inline constexpr std::chrono::milliseconds kProbeTimeLimit{800};
inline constexpr std::size_t kProbeBodyLimit = 80;
inline constexpr std::chrono::seconds kRequestHeaderTimeLimit{5};
// Browsers send every cookie of 127.0.0.1 whatever the port, so other local
// servers' cookies come with each request: header sections up to this size
// are served like any other.
inline constexpr std::uint32_t kRequestHeaderLimit = 64 * 1024;
// Bodies go through the read buffer a piece at a time, each read this large:
// bodies arriving on many connections at once are drained in few enough
// reads that a health check among them waits tens of milliseconds, not a
// hundred (measured with 300 bodies of a MiB), while 300 such connections
// hold under 5 MiB of buffers.
inline constexpr std::size_t kBodyPieceSize = std::size_t{16} * 1024;
// All a connection may hold of what it has read and not yet parsed: the
// parser keeps a line whole until it ends (a chunk-size line, a trailer), so
// without it an endless line grows the launcher without limit.
inline constexpr std::size_t kReadBufferLimit = kRequestHeaderLimit + kBodyPieceSize;
// A browser on this computer reads a reply as it comes: one that stays
// unread this long belongs to a peer that will never read it.
inline constexpr std::chrono::seconds kReplyWriteTimeLimit{10};
// After a reply that ends the connection the peer is let to close first, so
// that the closing side's minute-long trace stays on its port, not on ours.
inline constexpr std::chrono::seconds kPeerCloseWait{1};
inline constexpr std::chrono::milliseconds kQuitDelay{500};
inline constexpr std::chrono::seconds kWatchdogPeriod{60};
inline constexpr std::int64_t kIdleLimitSeconds = 1200;

inline constexpr std::string_view kPageDirectoryName = "web";

}  // namespace tival
