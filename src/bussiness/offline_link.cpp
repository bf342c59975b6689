/*
 * Stands in for the server link when there is no connection: both connect calls return false, and
 * the requests answered here fail at once with -997, without any network work. Most of them go
 * through None, which also puts a short text into the caller's reply. Neither class holds any
 * state, so the calls need no particular order and closing or stopping does nothing.
 * OfflineLinkFactory hands both classes out in the same LinkFactory form that ProtocolLinkFactory
 * fills, so the calling code can use either.
 */
#include "bussiness/main_link.h"

namespace bussiness {
namespace {

// AcknowledgeMessage and AcknowledgeReadReport spell this number out, so a change here has to be
// made there too.
constexpr int kNoSession = -997;

class OfflineMainLink : public MainLink {
 public:
  bool ConnectSync(const std::string&, const std::string&) override { return false; }
  bool ReConnectSync(const std::string&, const std::string&) override { return false; }
  bool IsConnected() override { return false; }
  void SafeCloseSocket() override {}
  void ClearSyncMsgContexts() override {}
  void Stop() override {}
  // The key argument stays as the caller passed it; just the text is replaced.
  int GetSessionKey(std::string&, std::string& text) override {
    text = "no connection";
    return kNoSession;
  }
  void SetSessionKey(const std::string&) override {}
  int Login(const uiadaptor::ClientInfo*, uiadaptor::LoginRsp& reply, const std::string&,
            const std::string&) override {
    reply.m_rmsg = "no connection";
    return kNoSession;
  }
  // The two numbers differ: the reply carries -996 while the call returns -997, and no text is
  // set. Code that tests one of them must not expect the other.
  int KeepAlive(int, uiadaptor::KeepAliveRsp& reply) override {
    reply.m_rcode = -996;
    return kNoSession;
  }
  int CreateSession(int, int, const std::vector<int>&, uiadaptor::SessionCreateRsp& reply) override {
    return None(reply);
  }
  int GetSessionInfo(int, int, uiadaptor::GetSessionInfoRsp& reply) override { return None(reply); }
  int GetLatestSessionList(int, int64_t, uiadaptor::GetLatestSessionMsgRsp& reply) override { return None(reply); }
  int GetSessionMsgList(int, int, int, int, int, uiadaptor::GetSessionMsgListRsp& reply) override {
    return None(reply);
  }
  int ReportReadedMessage(int, int, int, int, uiadaptor::ReportReadedMsgRsp& reply) override { return None(reply); }
  int ChangeSessionMember(int, int, int, const std::vector<int>&, uiadaptor::SessionMemberChgRsp& reply) override {
    return None(reply);
  }
  int ChangeSessionName(int, int, const std::string&, uiadaptor::SessionNameChgRsp& reply) override {
    return None(reply);
  }
  int ChangeSessionProperty(int, int, uint8_t, uiadaptor::MessageResponseBase& reply) override { return None(reply); }
  int UpdateUserInfo(int, int, const ProfileTexts&, uiadaptor::UpdateUserInfoRsp& reply) override {
    return None(reply);
  }
  int GetUserShortInfo(int, const std::vector<int>&, uiadaptor::GetUserShortInfoRsp& reply) override {
    return None(reply);
  }
  int GetAliyunOssToken(int, int, int, uiadaptor::GetAliyunOssTokenRsp& reply) override { return None(reply); }
  int SendMessage(int, int, int, int, int, const std::string&, uiadaptor::MsgDataRsp& reply) override {
    return None(reply);
  }
  int AcknowledgeMessage(int, int, int, int, int, int) override { return -997; }
  int AcknowledgeReadReport(int, int) override { return -997; }
  int GetOrganization(int, const std::vector<int>&, int64_t, uiadaptor::GetOrganizationRsp& reply) override {
    return None(reply);
  }
  int GetUserStatus(int, const std::vector<int>&, const std::vector<int>&, int64_t,
                    uiadaptor::GetUserStatusRsp& reply) override {
    return None(reply);
  }
  int ReportUserStatus(int, int, uiadaptor::ChgClientStatusRsp& reply) override { return None(reply); }
  int GetVerifyCode(const std::string&, bool, uiadaptor::MessageResponseBase& reply) override { return None(reply); }
  int CheckVerifyCode(const std::string&, const std::string&, int, uiadaptor::VerifyCodeRsp& reply) override {
    return None(reply);
  }

 private:
  // Taking the base class lets one helper serve the different reply types derived from it. It sets
  // the text alone, so m_rcode keeps whatever value the caller's object already had.
  static int None(uiadaptor::MessageResponseBase& reply) {
    reply.m_rmsg = "no connection";
    return kNoSession;
  }
};

// Nothing here waits, so Cancel is not overridden: there is never a running request to end.
class OfflineShortLinks : public ShortLinks {
 public:
  int GetServerList(const std::string&, const std::string&, uiadaptor::GetServerListRsp& reply) override {
    reply.m_rmsg = "no connection";
    return kNoSession;
  }
  int CheckUpgrade(const std::string&, const std::string&, int, int, int, int, const std::string&,
                   const std::string&, uiadaptor::CheckUpgradeRsp& reply) override {
    reply.m_rmsg = "no connection";
    return kNoSession;
  }
};

}  // namespace

// The lambdas capture nothing and ignore their arguments. Each call makes a new object that
// belongs to the caller.
LinkFactory OfflineLinkFactory() {
  LinkFactory f;
  f.main = [](ChatMessageRoutines*, const ConnectionTimings&) -> std::unique_ptr<MainLink> {
    return std::make_unique<OfflineMainLink>();
  };
  f.short_links = [](const ConnectionTimings&) -> std::unique_ptr<ShortLinks> {
    return std::make_unique<OfflineShortLinks>();
  };
  return f;
}

}  // namespace bussiness
