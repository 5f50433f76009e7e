// The helpers the lines and the tools share: HOST:PORT splitting and the
// termios speed table.
#include <gtest/gtest.h>

#include "platform/base/host_address.h"
#include "platform/base/serial_speed.h"

namespace {

// One address text and the split it should give; host and port are checked only when ok is true.
struct AddressCase {
  const char* text;
  bool ok;
  const char* host;
  const char* port;
};

// Splitting at the last colon gives "::1:7000" host "::1" with no brackets; ":5000" has an empty
// host and is accepted, while an empty or absent port is refused.
const AddressCase ADDRESS_CASES[] = {
    {"127.0.0.1:2217", true, "127.0.0.1", "2217"},
    {"[::1]:7000", true, "::1", "7000"},
    {"::1:7000", true, "::1", "7000"},
    {":5000", true, "", "5000"},
    {"server:", false, "", ""},
    {"server", false, "", ""},
};

TEST(HostAddress, SplitsAtTheLastColon) {
  for (const AddressCase& c : ADDRESS_CASES) {
    SCOPED_TRACE(c.text);
    // Both outputs start as "?", so the empty host expected for ":5000" shows the helper really
    // wrote it.
    std::string host = "?", port = "?";
    ASSERT_EQ(split_host_port(c.text, host, port), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

TEST(SerialSpeed, ExactRatesAndNearestCodes) {
  speed_t speed = B0;
  EXPECT_TRUE(serial_speed_exact(115200, &speed));
  EXPECT_EQ(speed, B115200);
  EXPECT_TRUE(serial_speed_exact(50, &speed));
  EXPECT_EQ(speed, B50);
  EXPECT_FALSE(serial_speed_exact(1000, &speed));

  const struct {
    uint32_t baud;
    // 16457 lies 6857 above 9600 and 2743 below 19200, so it takes B19200; 1 falls below the table
    // and clamps to B50, and 1000000 clamps to B921600.
    speed_t nearest;
  } NEAREST[] = {{38400, B38400}, {16457, B19200}, {1, B50}, {110, B110}, {1000000, B921600}};
  for (const auto& c : NEAREST) EXPECT_EQ(serial_speed_nearest(c.baud), c.nearest) << c.baud;
}

}  // namespace
