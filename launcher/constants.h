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
inline constexpr std::chrono::milliseconds kQuitDelay{500};
inline constexpr std::chrono::seconds kWatchdogPeriod{60};
inline constexpr std::int64_t kIdleLimitSeconds = 1200;

inline constexpr std::string_view kPageDirectoryName = "web";

}  // namespace tival
