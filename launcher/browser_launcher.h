#pragma once

#include <string>

namespace tival {

// Asks the system to open the URL in the user's default browser and returns
// at once: the opener is started with its standard streams on nothing and
// never waited for (on Linux and macOS the system reaps it when it ends).
// Any failure is ignored: without a browser the launcher simply serves
// nobody until the idle limit ends it.
void launchBrowser(const std::string& url);

}  // namespace tival
