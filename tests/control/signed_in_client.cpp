/*
 * Runs a chat-server fixture and signs the process-wide COvAPI in to it, once for the whole test
 * binary. The server, its folder and a started flag live in one shared State(), which the static
 * methods and the gtest environment at the end of the run both use. Start works in a fixed order:
 * home folder, server, the server's data, the client's Init, its paths and stores, the sign-in,
 * and last the optional loads. Tests then steer the server through Control and read what it was
 * sent through Received.
 */
#include "tests/control/signed_in_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "control/ov_session_wnd_manager.h"
#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "platform/codepage/utf8.h"
#include "tests/facade/fixture_home.h"
#include "uiadaptor/ui_adaptor.h"

namespace orv_test {

namespace {

// `started` is set as soon as the server runs, before the sign-in, so that the environment also
// cleans up after a set-up that failed later on.
struct Running {
  std::string root;
  protocol_test::ChatServerProcess server;
  bool started = false;
};

// Being local to the function, the object is built on first use and does not depend on the order
// in which static objects are initialised.
Running& State() {
  static Running running;
  return running;
}

// Signs out and stops the fixture after the last test.
class SignedInEnvironment : public ::testing::Environment {
 public:
  // The client is shut down while its server still answers, and the folder goes last because the
  // client's home is in it. The error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    Running& r = State();
    if (!r.started) return;
    COvAPI::GetInstance().Shutdown();
    EXPECT_TRUE(r.server.Stop());
    std::error_code ec;
    if (!r.root.empty()) std::filesystem::remove_all(r.root, ec);
    r.started = false;
  }
};

// Registered during static initialisation, so that it is in place before the tests run. gtest owns
// the object and deletes it; the variable exists only for this side effect.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SignedInEnvironment);

}  // namespace

protocol_test::ChatServerProcess& SignedInClient::Server() { return State().server; }

const std::string& SignedInClient::Root() { return State().root; }

// Reports the failure with the command and also returns it, so that Start can stop at the first
// command that is refused.
bool SignedInClient::Control(const std::string& command) {
  const Json::Value answer = State().server.Control(command.c_str());
  EXPECT_EQ(answer["event"].asString(), "ok") << command;
  return answer["event"].asString() == "ok";
}

std::vector<Json::Value> SignedInClient::Received(int cmdid) {
  (void)State().server.Control(R"({"op":"ping"})");
  std::vector<Json::Value> out;
  for (const Json::Value& e : State().server.Events(protocol_test::ChatServerProcess::Received(cmdid)))
    out.push_back(e["body"]);
  return out;
}

bool SignedInClient::Start(const std::string& data_set,
                           const std::vector<std::pair<std::string, std::string>>& settings) {
  SignInSetUp how;
  how.data_set = data_set;
  how.settings = settings;
  return Start(how);
}

bool SignedInClient::Start(const SignInSetUp& how) {
  Running& r = State();
  // A later call returns before it reads `how`, so all tests of one binary share the data and
  // settings of whichever test started first.
  if (r.started) return true;
  std::vector<std::pair<std::string, std::string>> all;
  // A value of 0 or less adds no entry at all.
  if (how.request_timeout_ms > 0) all.emplace_back("CLIENT_REQUEST_TIMEOUT_MS", std::to_string(how.request_timeout_ms));
  all.insert(all.end(), how.settings.begin(), how.settings.end());
  r.root = facade_test::MakeFixtureHome("orv-control-signed-in", all);
  if (r.root.empty()) {
    ADD_FAILURE() << "no fixture home";
    return false;
  }
  if (!r.server.Start()) {
    ADD_FAILURE() << "the chat-server fixture did not start";
    return false;
  }
  r.started = true;
  // The sign-in data goes first, then the extra controls, then the data set, and all of it before
  // Login, so the server is fully prepared when the client first asks.
  if (!Control(R"({"op":"signin.data"})")) return false;
  for (const std::string& command : how.controls)
    if (!Control(command)) return false;
  if (!how.data_set.empty() && !Control(how.data_set)) return false;
  COvAPI& api = COvAPI::GetInstance();
  // The port is asked of the running fixture, which is why the server has to start before Init.
  // Init answers 0 for success.
  if (api.Init(platform::Utf8ToWide(r.root + "/home"), L"127.0.0.1", std::to_wstring(r.server.Port("serverlist")),
               false, false) != 0) {
    ADD_FAILURE() << "COvAPI did not start";
    return false;
  }
  std::filesystem::create_directories(r.root + "/temp");
  api.SetTempPath(platform::Utf8ToWide(r.root + "/temp"));
  api.SetAppResourcePath(platform::Utf8ToWide(std::string(ORV_BINARY_DIR) + "/skin/"));
  // The facade and the session windows must be given the same store, or the windows would not see
  // what the facade puts there.
  api.SetSessionDataStore(&SessionDataStore::GetInstance());
  orv::winclient::ui::ctrl::COvSessionWndManager::GetInstance().SetSessionDataStore(&SessionDataStore::GetInstance());
  std::wstring error;
  if (!api.Login(how.account, how.password, error, false)) {
    ADD_FAILURE() << "sign-in refused: " << platform::WideToUtf8(error);
    return false;
  }
  if (how.after_sign_in) how.after_sign_in(api);
  // As the main panel loads the organisation and the sessions after the
  // sign-in: the store then holds every person and session of the data set.
  if (how.load_organisation) {
    OrganizationChange organisation;
    if (api.GetOrganizationByCidList(organisation) != 0) ADD_FAILURE() << "the organisation did not load";
  }
  // The outcome is discarded, so a true result does not mean that the sessions have arrived; a
  // test that needs them has to wait.
  if (how.load_sessions)
    (void)api.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) { adaptor.PostGetLatestSessionsFromNetRequest(); });
  return true;
}

}  // namespace orv_test
