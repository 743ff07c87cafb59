#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tival {

// "2026/12/17 09:05:03 <message>": local date and time, then the message.
std::string fatalLine(const std::tm& localTime, std::string_view message);

// Writes the dated line for `message` to standard error; the only thing the
// launcher ever writes.
void reportFatal(std::string_view message);

}  // namespace tival
