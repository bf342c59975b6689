// The bridge's TLS certificate. An administrator's server.crt and server.key
// win when their folder and the key are owned by root or this user and
// writable by no one else; otherwise a per-user self-signed pair (P-256,
// 127.0.0.1 and localhost, 825 days) is used, made with OpenSSL and renewed
// within 30 days of its expiry. No key ships with the program.
#pragma once

#include <string>
#include <vector>

namespace Websocket {

struct BridgeCertificate {
  std::string certificate_pem;  // empty when none could be read or made
  std::string private_key_pem;
  std::string pin;              // base64(SHA-256(SubjectPublicKeyInfo DER))
  std::string source;           // the folder the pair came from
};

// Picks or makes the pair. `notes` receives one line per fallback or failure
// (never key material). Blocks on file I/O and key generation.
BridgeCertificate LoadBridgeCertificate(const std::string& admin_folder, const std::string& user_folder,
                                        std::vector<std::string>* notes);

// Makes a self-signed pair into `folder` (0700; key 0600) valid for `days`;
// false with a note when it failed.
bool MakeUserCertificate(const std::string& folder, int days, std::string* error);

// The pin of a PEM certificate; empty when it cannot be read.
std::string CertificatePin(const std::string& certificate_pem);

}  // namespace Websocket
