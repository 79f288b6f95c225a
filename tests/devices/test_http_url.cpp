/*
 * Checks by tables the three functions that turn a host and port into an endpoint URL, take such a
 * URL apart, and decide whether a host text may go into one. The first two tables are
 * value-parameterized suites, so each row runs as a test of its own with fixed input and expected
 * output. A further test chains building and splitting, feeding the output of one into the other,
 * and the last judges host texts alone. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/devices/agents/HttpUrl.h"

namespace {

struct MakeCase {
  const char *name;
  const char *host;
  int32_t port;
  const char *url;
};

class MakeUrl : public ::testing::TestWithParam<MakeCase> {};

TEST_P(MakeUrl, BuildsTheEndpointBase) {
  const MakeCase &c = GetParam();
  EXPECT_EQ(MakeHttpUrl(QString::fromUtf8(c.host), c.port), QString::fromUtf8(c.url));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MakeUrl,
    ::testing::Values(MakeCase{"BareAddress", "192.168.1.10", 80, "http://192.168.1.10:80"},
                      MakeCase{"HostName", "nvr.example", 8080, "http://nvr.example:8080"},
                      MakeCase{"AlreadyHttp", "http://nvr.example", 80, "http://nvr.example:80"},
                      MakeCase{"HttpsKept", "https://nvr.example", 443, "https://nvr.example:443"},
                      MakeCase{"OtherSchemeKept", "rtsp://cam", 554, "rtsp://cam:554"},
                      MakeCase{"NegativePort", "h", -1, "http://h:-1"}, MakeCase{"ZeroPort", "h", 0, "http://h:0"},
                      MakeCase{"Ipv6Loopback", "::1", 80, "http://[::1]:80"},
                      MakeCase{"Ipv6Full", "2001:db8::5", 8443, "http://[2001:db8::5]:8443"},
                      MakeCase{"Ipv6AlreadyBracketed", "[::1]", 80, "http://[::1]:80"},
                      MakeCase{"HttpsIpv6Kept", "https://[::1]", 443, "https://[::1]:443"},
                      MakeCase{"MultiByteHost", "\xE6\x9D\xB1\xE4\xBA\xAC", 81, "http://\xE6\x9D\xB1\xE4\xBA\xAC:81"}),
    [](const ::testing::TestParamInfo<MakeCase> &info) { return std::string(info.param.name); });

struct SplitCase {
  const char *name;
  const char *address;
  bool ok;
  const char *host;  // null: left as it was
  // Compared only when host is not null; the 0 in the other rows is a filler.
  quint32 port;
};

class SplitUrl : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitUrl, GivesHostAndPort) {
  const SplitCase &c = GetParam();
  QString host = QStringLiteral("unchanged");
  quint32 port = 12345;
  EXPECT_EQ(SplitHttpUrl(QString::fromUtf8(c.address), host, port), c.ok);
  EXPECT_EQ(host, c.host ? QString::fromUtf8(c.host) : QStringLiteral("unchanged"));
  if (c.host) {
    EXPECT_EQ(port, c.port);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitUrl,
    ::testing::Values(SplitCase{"WithScheme", "http://192.168.1.10:80", true, "192.168.1.10", 80},
                      SplitCase{"WithoutScheme", "192.168.1.10:80", true, "192.168.1.10", 80},
                      SplitCase{"SecondColonEndsThePort", "a:80:x", true, "a", 80},
                      SplitCase{"HighPort", "http://h:65535", true, "h", 65535},
                      SplitCase{"NoColon", "http://nvr.example", false, nullptr, 0},
                      SplitCase{"NoColonNoScheme", "nvr.example", false, nullptr, 0},
                      SplitCase{"PortNotANumber", "http://h:abc", false, "h", 0},
                      SplitCase{"PathAfterPort", "http://h:80/api/RPC", false, "h", 0},
                      SplitCase{"PortBeyond32Bits", "h:4294967296", false, "h", 0},
                      SplitCase{"HttpsKeepsItsScheme", "https://nvr.example:443", true, "https://nvr.example", 443},
                      SplitCase{"Ipv6Bracketed", "http://[::1]:80", true, "::1", 80},
                      SplitCase{"Ipv6WithoutScheme", "[2001:db8::5]:8443", true, "2001:db8::5", 8443},
                      SplitCase{"Ipv6NoPort", "http://[::1]", false, nullptr, 0},
                      SplitCase{"Ipv6Unclosed", "http://[::1:80", false, nullptr, 0},
                      SplitCase{"Ipv6BadPort", "http://[::1]:x", false, "::1", 0},
                      SplitCase{"HttpsIpv6", "https://[::1]:443", true, "https://[::1]", 443}),
    [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// The dispatcher keys sites by MakeHttpUrl and splits keys back: the split
// must give a host and port that make the same key again.
TEST(HttpUrl, SplitOfAMadeUrlMakesTheSameUrl) {
  const struct {
    const char *host;
    int32_t port;
  } hosts[] = {{"192.168.1.10", 80}, {"nvr.example", 8080}, {"http://nvr.example", 81}, {"https://nvr.example", 443},
               {"::1", 80},          {"2001:db8::5", 9000}, {"https://[::1]", 443}};
  for (const auto &h : hosts) {
    SCOPED_TRACE(h.host);
    const QString url = MakeHttpUrl(QString::fromUtf8(h.host), h.port);
    QString host;
    quint32 port = 0;
    // Stops the whole test on failure, since the checks below need the split's results.
    ASSERT_TRUE(SplitHttpUrl(url, host, port));
    EXPECT_EQ(static_cast<int32_t>(port), h.port);
    EXPECT_EQ(MakeHttpUrl(host, static_cast<int32_t>(port)), url);
  }
}

}  // namespace

// Host texts from users and servers: what may go into an endpoint URL and
// what would change where or to whom it goes.
TEST(HttpUrl, OnlyHostNamesAndAddressesAreUrlHosts) {
  // Several colons pass as a bare IPv6 address, while the single one in "nvr.example:8080" is
  // refused as a port. After a scheme, IPv6 needs its brackets.
  const struct {
    const char *host;
    bool usable;
  } rows[] = {
      {"192.168.1.10", true},
      {"nvr-1.example", true},
      {"nvr_2", true},
      {"http://10.0.0.2", true},
      {"HTTPS://nvr.example", true},
      {"::1", true},
      {"[::1]", true},
      {"fe80::1:2", true},
      {"http://[fe80::1]", true},
      {"", false},
      {"http://", false},
      {"evil.example/path", false},
      {"user@10.0.0.1", false},
      {"10.0.0.1 x", false},
      {"host\r\nX-Injected: 1", false},
      {"host\tname", false},
      {"nvr.example:8080", false},
      {"http://10.0.0.1/api", false},
      {"rtsp://cam", false},
      {"[::1", false},
      {"https://::1", false},
      {"-leading", false},
      {"caf\xc3\xa9.example", false},
      {"a?b", false},
      {"a#b", false},
  };
  for (const auto &row : rows) EXPECT_EQ(IsUrlHost(QString::fromUtf8(row.host)), row.usable) << row.host;
  // Each character is allowed by itself, so only the length of 300 can make this host unusable.
  EXPECT_FALSE(IsUrlHost(QString(300, QLatin1Char('a'))));
}
