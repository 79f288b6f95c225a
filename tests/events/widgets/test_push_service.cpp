// The push stand-in on its own: what a delivery message may say, and the
// local socket taking deliveries (an oversized one refused, the service
// going on), one service per data folder.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "Classes/Platform/PushService.h"
#include "tests/uikit/support/WidgetTestApp.h"

namespace {

using State = sb::PushService::AppState;

// Each text is parsed on its own, without a socket. The server ID tells which object was taken as
// the payload: the inner one if the message is wrapped, the whole message if it has no payload
// key. The oversized text is valid JSON and 9 bytes over the limit, so its size is the one reason
// to refuse it.
TEST(PushService, DeliveryMessagesAreOnePayloadWithAnOptionalState) {
  struct MessageCase {
    const char *name;
    QByteArray text;
    bool ok;
    std::optional<State> state;
    QString serverID;
  };
  const MessageCase cases[] = {
      {"a bare payload", R"({"aps": {}, "server_id": "S1"})", true, std::nullopt, "S1"},
      {"in the background", R"({"payload": {"server_id": "S2"}, "state": "background"})", true, State::Background,
       "S2"},
      {"inactive", R"({"payload": {"server_id": "S3"}, "state": "inactive"})", true, State::Inactive, "S3"},
      {"active", R"({"payload": {"server_id": "S4"}, "state": "active"})", true, State::Active, "S4"},
      {"wrapped without a state", R"({"payload": {"server_id": "S5"}})", true, std::nullopt, "S5"},
      {"an unknown state", R"({"payload": {}, "state": "asleep"})", false, std::nullopt, ""},
      {"a payload that is no object", R"({"payload": "S1"})", false, std::nullopt, ""},
      {"no object", R"(["aps"])", false, std::nullopt, ""},
      {"cut short", R"({"payload": {"aps": )", false, std::nullopt, ""},
      {"too large", "{\"x\": \"" + QByteArray(sb::PushService::kMaxMessageBytes, 'a') + "\"}", false, std::nullopt, ""},
  };
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap payload;
    std::optional<State> state;
    QString error;
    EXPECT_EQ(sb::PushService::parseMessage(c.text, &payload, &state, &error), c.ok);
    // An error text comes with a refusal and stays empty on success.
    EXPECT_EQ(error.isEmpty(), c.ok);
    // After a refusal the payload and state are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(payload.value(QStringLiteral("server_id")).toString(), c.serverID);
  }
}

TEST(PushService, TheSocketTakesDeliveriesAndRefusesOversizedOnes) {
  QTemporaryDir dir;
  sb::PushService::Options options;
  options.dataFolder = dir.path();
  // Used for deliveries that name no state of their own, like the one sent below.
  options.currentState = [] { return State::Inactive; };
  sb::PushService service(options);
  ASSERT_TRUE(service.startListening());
  // A second client of the same data folder finds it taken.
  sb::PushService second(options);
  EXPECT_FALSE(second.startListening());

  QSignalSpy received(&service, &sb::PushService::didReceiveRemoteNotification);
  // Sending succeeds even though the message is too large: the sender hands over the bytes, and
  // the refusal happens on the receiving side.
  ASSERT_TRUE(sb::PushService::send(service.socketName(),
                                    "{\"x\": \"" + QByteArray(sb::PushService::kMaxMessageBytes, 'a') + "\"}"));
  ASSERT_TRUE(sb::PushService::send(service.socketName(), R"({"server_id": "S1"})"));
  ASSERT_TRUE(sb::test::pumpUntil([&] { return received.size() >= 1; }));
  // Runs on after the first signal, so that a late second one would be counted too.
  sb::test::pumpEvents(50);
  ASSERT_EQ(received.size(), 1);
  EXPECT_EQ(received.front().at(0).toMap().value(QStringLiteral("server_id")).toString(), QStringLiteral("S1"));
  // The message had no state, so this one came from currentState.
  EXPECT_EQ(received.front().at(1).value<State>(), State::Inactive);
}

}  // namespace
