// The chat-server fixture's command that makes its upgrade service offer a
// package: version 320 "3.2" at `url` with `md5` and an object-store token.
#pragma once

#include <json/value.h>

#include <string>

namespace protocol_test {

struct UpgradeOffer {
  std::string url;
  std::string md5;
  std::string key_id;
  std::string key_secret;
  std::string security_token;
  int upgrade = 1;
  int force_upgrade = 0;
};

inline Json::Value UpgradeOfferCommand(const UpgradeOffer& offer) {
  Json::Value data;
  data["op"] = "signin.data";
  Json::Value& u = data["upgrade"];
  u["ret_code"] = 0;
  u["ret_message"] = "ok";
  u["upgrade"] = offer.upgrade;
  u["force_upgrade"] = offer.force_upgrade;
  u["version"] = 320;
  u["version_name"] = "3.2";
  u["change_notes"] = "Faster sign-in";
  u["download_url"] = offer.url;
  u["file_md5"] = offer.md5;
  u["aliyun_oss_token"]["accessKeyId"] = offer.key_id;
  u["aliyun_oss_token"]["accessKeySecret"] = offer.key_secret;
  u["aliyun_oss_token"]["securityToken"] = offer.security_token;
  u["aliyun_oss_token"]["expire_seconds"] = "3600";
  return data;
}

}  // namespace protocol_test
