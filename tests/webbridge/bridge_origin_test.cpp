// The upgrade checks, the log text of bodies, the certificate and its pin.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "../platform/test_temp_dir.h"
#include "webbridge/bridge_certificate.h"
#include "uiadaptor/web_log_text.h"
#include "webbridge/bridge_origin.h"
#include "wss_client.h"

namespace {

using namespace Websocket;
using orvtest::RunShell;

// An empty result means the text cannot serve as an origin. Scheme and host come back in lower
// case, and a port is dropped only when it is the default of its own scheme: 80 for http, 443 for
// https. A lone trailing slash is tolerated, while a path, a user name, a space, port 0 or a port
// above 65535 empties the result.
TEST(BridgeOrigin, Normalises) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://OA.Test", "http://oa.test"},         {"http://oa.test:80", "http://oa.test"},
      {"https://oa.test:443", "https://oa.test"},   {"https://oa.test:8443", "https://oa.test:8443"},
      {"http://oa.test:8080/", "http://oa.test:8080"}, {"http://[::1]:81", "http://[::1]:81"},
      {"null", ""},                                 {"", ""},
      {"file://", ""},                              {"file:///c:/x.html", ""},
      {"ftp://oa.test", ""},                        {"http://oa.test/path", ""},
      {"http://user@oa.test", ""},                  {"http://oa.test:0", ""},
      {"http://oa.test:99999", ""},                 {"http://", ""},
      {"http://oa test", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormaliseOrigin(c.in), c.out) << c.in;
}

TEST(BridgeOrigin, AllowsTheHttpsFormButNeverTheReverse) {
  const std::set<std::string> allowed = {"http://oa.test:8080", "http://plain.test", "https://secure.test"};
  const struct {
    const char* origin;
    bool ok;
  } cases[] = {
      {"http://oa.test:8080", true},   {"https://oa.test:8080", true}, {"https://oa.test", true},
      {"http://oa.test", false},       {"https://oa.test:9090", false}, {"https://plain.test", true},
      {"http://secure.test", false},   {"https://evil.test", false},   {"", false},
      {"https://oa.test.evil", false},
  };
  // The origin is normalised before the lookup, as the set holds normalised text; the empty row
  // covers what an unusable origin turns into.
  for (const auto& c : cases) EXPECT_EQ(IsAllowedOrigin(NormaliseOrigin(c.origin), allowed), c.ok) << c.origin;
}

// Name and port must both match. The name is compared without regard to case, a missing port
// fails, and so does text after the port.
TEST(BridgeOrigin, HostMustBeThisBridge) {
  EXPECT_TRUE(IsLocalHost("127.0.0.1:40000", 40000));
  EXPECT_TRUE(IsLocalHost("LOCALHOST:40000", 40000));
  EXPECT_FALSE(IsLocalHost("127.0.0.1", 40000));
  EXPECT_FALSE(IsLocalHost("127.0.0.1:40001", 40000));
  EXPECT_FALSE(IsLocalHost("evil.test:40000", 40000));
  EXPECT_FALSE(IsLocalHost("", 40000));
  EXPECT_FALSE(IsLocalHost("127.0.0.1:40000@evil", 40000));
}

// Zero stands for "no company". One trailing slash is allowed, but a leading zero, a sign, a
// second slash or a query is not, and 99999999999 does not fit a 32-bit int.
TEST(BridgeOrigin, PathNamesOneCompany) {
  const struct {
    const char* path;
    int company;
  } cases[] = {{"/123", 123}, {"/123/", 123}, {"/1234", 1234}, {"/123/x", 0}, {"/", 0},
               {"", 0},       {"/0123", 0},   {"/-1", 0},      {"/12a", 0},   {"/123//", 0},
               {"/99999999999", 0}, {"/123?x=1", 0}};
  for (const auto& c : cases) EXPECT_EQ(CompanyOfPath(c.path), c.company) << c.path;
}

// The user name is hidden as well as the passwords, also inside a nested object, while harmless
// fields such as the file name stay readable. Text that is not JSON is covered too, and 5000
// characters must shrink to fewer than 1100.
TEST(BridgeLogText, LeavesCredentialsOut) {
  const std::string body = R"({"cid":1,"pwd":"s3cret","user":"alice","inner":{"password":"p4ss"},"filename":"a.doc"})";
  const std::string shown = uiadaptor::LoggableBody(body);
  for (const char* secret : {"s3cret", "alice", "p4ss"}) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  EXPECT_NE(shown.find("a.doc"), std::string::npos);
  EXPECT_EQ(uiadaptor::LoggableBody("pwd=s3cret").find("s3cret"), std::string::npos);
  EXPECT_EQ(uiadaptor::LoggableBody("a notice"), "a notice");
  EXPECT_LT(uiadaptor::LoggableBody(std::string(5000, 'x')).size(), 1100u);
}


TEST(BridgeCertificate, MadePerUserPrivatelyAndPinnedLikeOpenssl) {
  TestTempDir dir;
  std::vector<std::string> notes;
  const std::string user = dir.File("cert");
  // The first folder was never created, so the load has to fall through to the user's folder and
  // make a pair there.
  const BridgeCertificate made = LoadBridgeCertificate(dir.File("no-admin"), user, &notes);
  ASSERT_FALSE(made.certificate_pem.empty()) << (notes.empty() ? "" : notes[0]);
  EXPECT_EQ(made.source, user);
  struct stat st {};
  ASSERT_EQ(stat(user.c_str(), &st), 0);
  // The mask drops the file type bits that stat puts in the same field.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((user + "/server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The pin as the OA browser's switch wants it, computed by openssl itself.
  const std::string pin = RunShell("openssl x509 -in '" + user + "/server.crt' -pubkey -noout | openssl pkey -pubin -outform der"
                              " | openssl dgst -sha256 -binary | base64");
  EXPECT_EQ(made.pin, pin);
  const std::string text = RunShell("openssl x509 -in '" + user + "/server.crt' -noout -text");
  EXPECT_NE(text.find("IP Address:127.0.0.1"), std::string::npos);
  EXPECT_NE(text.find("DNS:localhost"), std::string::npos);
  EXPECT_NE(text.find("prime256v1"), std::string::npos);
  // A second start keeps the pair.
  EXPECT_EQ(LoadBridgeCertificate("", user, &notes).pin, made.pin);
}

// The two halves build on each other: the renewed user pair of the first is the fallback expected
// in the second.
TEST(BridgeCertificate, RenewedNearExpiryAndAdminPairWinsOnlyWhenPrivate) {
  TestTempDir dir;
  std::string error;
  const std::string user = dir.File("user"), admin = dir.File("admin");
  ASSERT_TRUE(MakeUserCertificate(user, 10, &error)) << error;  // expires within 30 days
  const std::string old_pin = CertificatePin(TestTempDir::Read(user + "/server.crt"));
  std::vector<std::string> notes;
  const BridgeCertificate renewed = LoadBridgeCertificate("", user, &notes);
  EXPECT_NE(renewed.pin, old_pin);
  EXPECT_FALSE(renewed.pin.empty());

  // 400 days is well clear of the renewal window, so this pair is used as it stands.
  ASSERT_TRUE(MakeUserCertificate(admin, 400, &error)) << error;
  const std::string admin_pin = CertificatePin(TestTempDir::Read(admin + "/server.crt"));
  EXPECT_EQ(LoadBridgeCertificate(admin, user, &notes).pin, admin_pin);
  ASSERT_EQ(chmod(admin.c_str(), 0777), 0);  // writable by others: not trusted
  // Emptied so that notes[0] below comes from the load that passes over the admin folder.
  notes.clear();
  // The pin equals the earlier one, which also shows that the renewed pair was kept and not made
  // again.
  EXPECT_EQ(LoadBridgeCertificate(admin, user, &notes).pin, renewed.pin);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("writable"), std::string::npos);
}

}  // namespace
