// The status page is served to the server's own machine only: the manager's
// secret (HTTP Basic) never crosses the restaurant's Wi-Fi.
#include <gtest/gtest.h>

#include "tools/web_terminal/server/status_page.h"

namespace {

TEST(StatusPage, IsServedToLoopbackAddressesOnly) {
    for (const char* own : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(web_terminal::servesStatusTo(QHostAddress(QString::fromLatin1(own)))) << own;
    for (const char* other :
         {"192.168.1.20", "10.0.0.7", "::ffff:192.168.1.20", "fe80::1", "2001:db8::5", ""})
        EXPECT_FALSE(web_terminal::servesStatusTo(QHostAddress(QString::fromLatin1(other))))
            << other;
}

} // namespace
