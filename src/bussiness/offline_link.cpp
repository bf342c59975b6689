#include "bussiness/main_link.h"

namespace bussiness {
namespace {

constexpr int kNoSession = -997;

class OfflineMainLink : public MainLink {
 public:
  bool ConnectSync(const std::string&, const std::string&) override { return false; }
  bool ReConnectSync(const std::string&, const std::string&) override { return false; }
  bool IsConnected() override { return false; }
  void SafeCloseSocket() override {}
  void ClearSyncMsgContexts() override {}
  void Stop() override {}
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
  int KeepAlive(int, uiadaptor::KeepAliveRsp& reply) override {
    reply.m_rcode = -996;
    return kNoSession;
  }
};

class OfflineShortLinks : public ShortLinks {
 public:
  int GetServerList(const std::string&, const std::string&, uiadaptor::GetServerListRsp& reply) override {
    reply.m_rmsg = "no connection";
    return kNoSession;
  }
};

}  // namespace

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
