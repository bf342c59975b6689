// An adaptor over a scripted link in a fresh home folder, with short timing
// settings written to its configuration before it starts.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "scripted_link.h"
#include "uiadaptor/ui_adaptor.h"

namespace testing_support {

// A value in a harness's settings that leaves the key without a row.
constexpr char kNoRow[] = "\x01<no row>";

// Every file under `folder` but the databases, one after the other (the logs).
std::string ReadTree(const std::string& folder);

struct ClientHarness {
  // `settings` are configuration rows written before the adaptor is built;
  // the chat server is 127.0.0.1:8884 from the stored list, without the
  // server-list service.
  explicit ClientHarness(const std::map<std::string, std::string>& settings = {});
  ~ClientHarness();

  // Signs in with the scripted server; the adaptor's result.
  int Login(uiadaptor::LoginRsp& reply, const std::string& digest = "0123456789abcdef0123456789abcdef");

  TempFolder home;
  std::shared_ptr<LinkScript> script = std::make_shared<LinkScript>();
  std::unique_ptr<uiadaptor::UIAdaptor> adaptor;
};

}  // namespace testing_support
