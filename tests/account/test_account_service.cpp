// The account service client against the loopback fake service.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "Classes/Account/AccountService.h"
#include "Classes/Platform/UserDefaults.h"
#include "account/CoreAppEnvironment.h"
#include "peers/AccountServicePeer.h"
#include "peers/TlsFrontPeer.h"

using Peers::AccountServicePeer;
using sb::AccountService;

namespace {

class AccountServiceTest : public ::testing::Test {
 protected:
  AccountService service() const {
    AccountService::Settings settings;
    settings.baseUrl = QUrl(QString::fromStdString(peer.baseUrl()));
    settings.requestTimeoutMs = 300;
    settings.uploadTimeoutMs = 300;
    return AccountService(settings);
  }
  AccountServicePeer::Request onlyRequest() const {
    const auto requests = peer.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? AccountServicePeer::Request{} : requests.front();
  }
  AccountServicePeer peer;
};

struct LoginCase {
  const char *name;
  AccountServicePeer::Reply reply;
  bool ok;
  const char *message;
};

TEST_F(AccountServiceTest, LoginOutcomes) {
  const LoginCase cases[] = {
      {"accepted", AccountServicePeer::json(R"({"error":false,"uid":"7"})"), true, ""},
      {"refused with text", AccountServicePeer::json(R"({"error":true,"error_msg":"Wrong password"})"), false,
       "Wrong password"},
      {"refused without text", AccountServicePeer::json(R"({"error":true})"), false,
       "This Account is not exist, please try another again."},
      {"no error member", AccountServicePeer::json(R"({"uid":"7"})"), false, "A Server error occur."},
      {"not JSON", AccountServicePeer::text("error: false"), false, "A Server error occur."},
      {"HTTP error", AccountServicePeer::json(R"({"error":false})", 500), false, "A Server error occur."},
      {"closed", AccountServicePeer::closed(), false, "Can not access to the cloud\nPlease connect to Internet."},
      {"no answer", AccountServicePeer::silent(), false, "Can not access to the cloud\nPlease connect to Internet."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer.setReply("login.php", c.reply);
    const auto outcome = service().login(QStringLiteral("ann@example.com"), QStringLiteral("secret"));
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.message.toStdString(), c.message);
  }
}

TEST_F(AccountServiceTest, LoginRequestIsEncodedPerValue) {
  peer.setReply("login.php", AccountServicePeer::json(R"({"error":false})"));
  // "&" and "=" stay inside the password; text outside ASCII travels as UTF-8.
  ASSERT_TRUE(service().login(QStringLiteral("ann.b+c@example.com"), QString::fromUtf8("p&w=d ü%")).ok);
  const auto request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/UserAccount/orvo/login.php");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.body, "email=ann.b%2Bc%40example.com&password=p%26w%3Dd%20%C3%BC%25");
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
}

TEST_F(AccountServiceTest, SilentLogin) {
  const std::pair<AccountServicePeer::Reply, bool> cases[] = {
      {AccountServicePeer::json(R"({"error":false})"), true},
      {AccountServicePeer::text("login false"), true},
      {AccountServicePeer::json(R"({"error":true,"error_msg":"false password"})"), false},
      {AccountServicePeer::text("nothing"), false},
      {AccountServicePeer::text("false", 500), false},
      {AccountServicePeer::closed(), false},
  };
  sb::Basicinfo account;
  account.email = QStringLiteral("ann@example.com");
  account.password = QStringLiteral("a&b");
  account.autoLogin = true;
  int i = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(i++);
    peer.setReply("login.php", c.first);
    EXPECT_EQ(service().silentLogin(account), c.second);
  }
  EXPECT_EQ(peer.requests().front().body, "email=ann%40example.com&password=a%26b");
}

TEST_F(AccountServiceTest, RegisterOutcomesAndBody) {
  const LoginCase cases[] = {
      {"made", AccountServicePeer::text("account made"), true, ""},
      {"JSON accepted", AccountServicePeer::json(R"({"error":false})"), true, ""},
      {"already", AccountServicePeer::text("User already existed"), false,
       "This Account has been registeed, please try again."},
      {"empty reply", AccountServicePeer::text(""), false, "A Server error occur."},
      {"HTTP error", AccountServicePeer::text("oops", 500), false, "A Server error occur."},
      {"no answer", AccountServicePeer::silent(), false, "Can not access to the cloud\nPlease connect to Internet."},
  };
  AccountService::Registration form{QStringLiteral("ann@example.com"), QStringLiteral("pw"),  QStringLiteral("Ann B"),
                                    QStringLiteral("Österreich"),      QStringLiteral("A&B"), QStringLiteral("+43 1")};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer.setReply("register.php", c.reply);
    const auto outcome = service().registerAccount(form);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.message.toStdString(), c.message);
  }
  const auto request = peer.requests().front();
  EXPECT_EQ(request.target, "/UserAccount/orvo/register.php");
  EXPECT_EQ(request.body,
            "email=ann%40example.com&password=pw&name=Ann%20B&country=%C3%96sterreich&company=A%26B&phone=%2B43%201");
}

TEST_F(AccountServiceTest, ForgetPassword) {
  const LoginCase cases[] = {
      {"sent", AccountServicePeer::json(R"({"error":false})"), true,
       "Password has been sent to your mail account, please check."},
      {"refused", AccountServicePeer::json(R"({"error":true,"error_msg":"Unknown"})"), false, "Unknown"},
      {"refused bare", AccountServicePeer::json(R"({"error":true})"), false,
       "This Account is not exist, please try another again."},
      {"not JSON", AccountServicePeer::text("<html>"), false, "A Server error occur."},
      {"closed", AccountServicePeer::closed(), false,
       "Can not access to the internet, please check the Internet status."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer.setReply("forget.php", c.reply);
    const auto outcome = service().forgetPassword(QStringLiteral("ann@example.com"));
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.message.toStdString(), c.message);
  }
  EXPECT_EQ(peer.requests().front().body, "e-mail=ann%40example.com");
}

TEST_F(AccountServiceTest, UploadSendsTheFileAsMultipart) {
  sb::Basicinfo account{QStringLiteral("ann@example.com"), QStringLiteral("pw"), false};
  const QByteArray file = "<?xml version=\"1.0\"?>\n<Config></Config>\n";
  const LoginCase cases[] = {
      {"stored", AccountServicePeer::text("{\"error\":false}"), true, "upload profile success."},
      {"word false", AccountServicePeer::text("upload false"), true, "upload profile success."},
      {"refused", AccountServicePeer::text("no such user"), false,
       "This Account is not exist, please try another again."},
      {"no answer", AccountServicePeer::silent(), false, "Can not access to the cloud\nPlease connect to Internet."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    peer.setReply("upload.php", c.reply);
    const auto outcome = service().upload(account, file);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.message.toStdString(), c.message);
  }
  const auto request = peer.requests().front();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/UserAccount/orvo/upload.php");
  EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=*****");
  EXPECT_EQ(request.header("From"), "ann@example.com");
  EXPECT_EQ(request.header("Authorization"), "Basic YW5uQGV4YW1wbGUuY29tOnB3");
  EXPECT_EQ(request.body,
            "--*****\r\n"
            "Content-Disposition: form-data; name=\"uploaded_file\"; filename=\"userData.xml\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n" +
                file.toStdString() + "\r\n--*****--\r\n");
  EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
}

TEST_F(AccountServiceTest, Download) {
  sb::Basicinfo account{QStringLiteral("a&b@example.com"), QStringLiteral("pw"), false};
  struct Case {
    AccountServicePeer::Reply reply;
    bool ok;
    const char *message;
  };
  const Case cases[] = {
      {AccountServicePeer::text("<Config/>"), true, ""},
      {AccountServicePeer::text(""), false, "No data, please try to sync the data again."},
      {AccountServicePeer::text("<Config/>", 404), false, "A Server error occur."},
      {AccountServicePeer::closed(), false, "Can not access to the internet, please check the Internet status."},
  };
  for (const auto &c : cases) {
    peer.setReply("download.php", c.reply);
    const auto result = service().download(account);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.message.toStdString(), c.message);
    EXPECT_EQ(result.profile, c.ok ? QByteArray("<Config/>") : QByteArray());
  }
  const auto request = peer.requests().front();
  EXPECT_EQ(request.method, "GET");
  // The address cannot pick up parameters of its own.
  EXPECT_EQ(request.target, "/UserAccount/orvo/download.php?email=a%26b%40example.com");
}

// The account settings are the client's own, in its data folder's settings
// file: nothing is read from the platform's settings of another place.
TEST(AccountServiceSettings, ComeFromTheGivenSettingsFile) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("defaults.ini"));
  {
    const AccountService::Settings absent = AccountService::Settings::load(sb::UserDefaults(path));
    EXPECT_EQ(absent.baseUrl, AccountService::Settings().baseUrl);
    EXPECT_FALSE(absent.allowPlainHttp);
    EXPECT_TRUE(absent.caBundleFile.isEmpty());
  }
  {
    sb::UserDefaults stored(path);
    stored.setValue(QStringLiteral("account/baseUrl"), QStringLiteral("https://accounts.example.test:8443"));
    stored.setValue(QStringLiteral("account/allowPlainHttp"), true);
    stored.setValue(QStringLiteral("account/caBundle"), QStringLiteral("/etc/ca.pem"));
  }
  const AccountService::Settings read = AccountService::Settings::load(sb::UserDefaults(path));
  EXPECT_EQ(read.baseUrl, QUrl(QStringLiteral("https://accounts.example.test:8443")));
  EXPECT_TRUE(read.allowPlainHttp);
  EXPECT_EQ(read.caBundleFile, QStringLiteral("/etc/ca.pem"));

  // An address without a host keeps the default.
  {
    sb::UserDefaults stored(path);
    stored.setValue(QStringLiteral("account/baseUrl"), QStringLiteral("not an address"));
  }
  EXPECT_EQ(AccountService::Settings::load(sb::UserDefaults(path)).baseUrl, AccountService::Settings().baseUrl);
}

TEST(AccountServiceTransport, PlainHttpOnlyForLoopbackOrWhenAllowed) {
  AccountServicePeer peer;
  peer.setReply("login.php", AccountServicePeer::json(R"({"error":false})"));
  struct Case {
    QString url;
    bool allowPlain;
    bool sent;
  };
  const QString port = QString::number(peer.port());
  const Case cases[] = {
      {"http://127.0.0.1:" + port, false, true},
      // Not loopback by name: refused without the development setting.
      {"http://127.0.0.1.nip.example:" + port, false, false},
      {"ftp://127.0.0.1:" + port, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    AccountService::Settings settings;
    settings.baseUrl = QUrl(c.url);
    settings.allowPlainHttp = c.allowPlain;
    settings.requestTimeoutMs = 2000;
    const auto before = peer.requests().size();
    const auto outcome = AccountService(settings).login(QStringLiteral("a@b.cd"), QStringLiteral("x"));
    EXPECT_EQ(outcome.ok, c.sent);
    EXPECT_EQ(peer.requests().size() - before, c.sent ? 1u : 0u);
  }
}

TEST(AccountServiceTransport, HttpsChecksTheCertificate) {
  // The fake service behind a TLS front with a self-signed certificate:
  // trusted through the CA bundle setting it answers; with the system's
  // authorities the handshake is refused and nothing is sent.
  AccountServicePeer peer;
  peer.setReply("login.php", AccountServicePeer::json(R"({"error":false})"));
  Peers::TlsFrontPeer front(peer.port(), {"127.0.0.1"});
  QTemporaryDir folder;
  ASSERT_TRUE(front.start(folder.path().toStdString()));
  struct Case {
    bool trusted;
    bool ok;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.trusted);
    AccountService::Settings settings;
    settings.baseUrl = QUrl(QStringLiteral("https://127.0.0.1:%1").arg(front.port()));
    if (c.trusted) settings.caBundleFile = QString::fromStdString(front.certificateFile());
    settings.requestTimeoutMs = 5000;
    const auto before = peer.requests().size();
    const auto outcome = AccountService(settings).login(QStringLiteral("a@b.cd"), QStringLiteral("x"));
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(peer.requests().size() - before, c.ok ? 1u : 0u);
  }
}

}  // namespace
