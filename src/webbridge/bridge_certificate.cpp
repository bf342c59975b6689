/*
 * Finds or creates the TLS key pair for the local server and computes the pin of its public key.
 * LoadBridgeCertificate tries the administrator's folder first, then the user's, and calls
 * MakeUserCertificate when the user's pair is missing, mismatched or close to expiry. PEM text is
 * what passes between the steps: files are read into strings, parsed by UsablePair and
 * CertificatePin, and written through WriteFileAtomically. OpenSSL objects sit in Owned pointers,
 * so an early return frees them.
 */
#include "webbridge/bridge_certificate.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace Websocket {
namespace {

constexpr int kValidDays = 825;
// Must stay below kValidDays, or a pair just made would already count as due for renewal on the
// next load.
constexpr int kRenewDays = 30;
constexpr char kCertName[] = "server.crt";
constexpr char kKeyName[] = "server.key";

// One overload per OpenSSL type, so Owned<T> picks the matching free function at compile time. A
// new type needs its overload here before it can be used with Owned.
struct Free {
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Reports the oldest queued error, which is normally the root cause, and empties the queue so that
// the rest cannot show up in a later message.
std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// A file that cannot be opened gives the same empty string as an empty file; UsablePair then turns
// it down because nothing parses.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Owned by root or by this user, and writable by no one else.
bool IsTrustedPath(const std::string& path, bool want_dir) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails the type test below even when its target
  // would pass.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The BIO reads straight from the caller's string without copying it, so `pem` must outlive the
// BIO, as it does here. Null when the text holds no readable certificate.
Owned<X509> ParseCertificate(const std::string& pem) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Owned<X509>(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Owned<EVP_PKEY> ParseKey(const std::string& pem) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Owned<EVP_PKEY>(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The pair parses, belongs together and is valid `margin_days` from now.
bool UsablePair(const std::string& cert_pem, const std::string& key_pem, int margin_days, std::string* why) {
  Owned<X509> cert = ParseCertificate(cert_pem);
  Owned<EVP_PKEY> key = ParseKey(key_pem);
  // Parse errors are dropped here because OpenSslError() takes the oldest entry and would
  // otherwise blame a later failure in MakeUserCertificate on them.
  ERR_clear_error();
  if (!cert || !key) {
    *why = "cannot be read";
    return false;
  }
  if (X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    *why = "the key does not belong to the certificate";
    return false;
  }
  time_t at = time(nullptr) + static_cast<time_t>(margin_days) * 86400;
  // X509_cmp_time returns 0 on an unreadable time, so `<= 0` refuses that as well as an early
  // expiry. With a margin of 30, a certificate with 29 days left is refused and one with 31
  // passes.
  if (X509_cmp_time(X509_get0_notAfter(cert.get()), &at) <= 0) {
    *why = "expires within " + std::to_string(margin_days) + " days";
    return false;
  }
  return true;
}

// Writes a file through a temporary one and a rename, with `mode`.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, mode_t mode, std::string* error) {
  const std::string temp = path + ".tmp";
  // Clears a temporary file left by an interrupted run; O_EXCL below would fail on it. The new
  // file is therefore created by this call and takes `mode` from the start.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    *error = "cannot create " + temp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  // write() may take only part of the data, so the loop continues from `done` until everything is
  // out or a call makes no progress.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The data is flushed before the rename, so the final name is not switched to a file whose
  // contents have yet to reach the disk.
  const bool ok = done == bytes.size() && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so `ext` is still freed here.
bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

std::string ToPem(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
  // `data` points into the BIO's own buffer, so it has to be copied into the string before the BIO
  // is freed on return.
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

// No cipher is given, so the key is encoded without a passphrase; the file mode 0600 is what
// restricts who can read it.
std::string ToPem(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) return {};
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

// Makes a new key each time, so the pin changes with every renewal. Should the run end after the
// key is written but before the certificate is, the next load finds a pair that does not match and
// makes another.
bool MakeUserCertificate(const std::string& folder, int days, std::string* error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "cannot create " + folder + ": " + std::strerror(errno);
    return false;
  }
  // The ownership test comes before chmod, so a folder that others can write to is refused, not
  // repaired. chmod then narrows an existing folder, for example from 0755 to 0700.
  if (!IsTrustedPath(folder, true) || chmod(folder.c_str(), 0700) != 0) {
    *error = folder + " is not a private folder of this user";
    return false;
  }
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  Owned<X509> cert(X509_new());
  Owned<BIGNUM> serial(BN_new());
  // Version 2 means X.509 v3, as the field counts from zero, and v3 is what permits extensions. A
  // random serial of at most 127 bits is positive and fits in 16 bytes. Validity starts an hour
  // back, so a clock set back slightly does not make the new certificate "not yet valid".
  bool ok = key && cert && serial && X509_set_version(cert.get(), 2) == 1 &&
            BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
            BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr &&
            X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 86400) != nullptr &&
            X509_set_pubkey(cert.get(), key.get()) == 1;
  if (ok) {
    // The name belongs to the certificate and must not be freed. It serves as subject and issuer,
    // and signing comes last because the signature covers every field set before it.
    X509_NAME* name = X509_get_subject_name(cert.get());
    ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                    -1, -1, 0) == 1 &&
         X509_set_issuer_name(cert.get(), name) == 1 &&
         AddExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         AddExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") &&
         AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature") &&
         AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") &&
         X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
  }
  if (!ok) {
    *error = "cannot make a certificate: " + OpenSslError();
    return false;
  }
  const std::string cert_pem = ToPem(cert.get()), key_pem = ToPem(key.get());
  if (cert_pem.empty() || key_pem.empty()) {
    *error = "cannot encode the certificate: " + OpenSslError();
    return false;
  }
  // The key first: a certificate beside an old key would not be usable.
  return WriteFileAtomically(folder + "/" + kKeyName, key_pem, 0600, error) &&
         WriteFileAtomically(folder + "/" + kCertName, cert_pem, 0644, error);
}

// Hashes only the public key structure, so a certificate reissued for the same key keeps its pin.
std::string CertificatePin(const std::string& certificate_pem) {
  Owned<X509> cert = ParseCertificate(certificate_pem);
  if (!cert) {
    ERR_clear_error();
    return {};
  }
  // With a null pointer, i2d_X509_PUBKEY allocates the buffer itself, which is why it is released
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert.get()), &der);
  if (length <= 0) return {};
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(length), digest);
  OPENSSL_free(der);
  // Base64 turns each 3 bytes, or part of them, into 4 characters: 32 bytes give 4 * 11 = 44, plus
  // one for the terminating zero.
  unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(text), static_cast<size_t>(n));
}

BridgeCertificate LoadBridgeCertificate(const std::string& admin_folder, const std::string& user_folder,
                                        std::vector<std::string>* notes) {
  BridgeCertificate out;
  std::string why;
  const std::string admin_cert = admin_folder + "/" + kCertName, admin_key = admin_folder + "/" + kKeyName;
  // A folder without a key file counts as having no administrator's pair, so the fallback leaves
  // no note.
  if (!admin_folder.empty() && access(admin_key.c_str(), F_OK) == 0) {
    if (!IsTrustedPath(admin_folder, true) || !IsTrustedPath(admin_key, false)) {
      notes->push_back("the certificate in " + admin_folder +
                       " is not used: its folder or key is writable by others or owned by another user");
    } else {
      out.certificate_pem = ReadFile(admin_cert);
      out.private_key_pem = ReadFile(admin_key);
      // The margin is 0 because this code cannot renew an administrator's pair; it is used right
      // up to its expiry.
      if (UsablePair(out.certificate_pem, out.private_key_pem, 0, &why)) {
        out.pin = CertificatePin(out.certificate_pem);
        out.source = admin_folder;
        return out;
      }
      notes->push_back("the certificate in " + admin_folder + " is not used: it " + why);
    }
  }
  // Drops PEM text that a refused administrator's pair may have left in `out`.
  out = BridgeCertificate();
  if (user_folder.empty()) return out;
  const std::string cert = user_folder + "/" + kCertName, key = user_folder + "/" + kKeyName;
  out.certificate_pem = ReadFile(cert);
  out.private_key_pem = ReadFile(key);
  if (!IsTrustedPath(key, false) || !UsablePair(out.certificate_pem, out.private_key_pem, kRenewDays, &why)) {
    std::string error;
    if (!MakeUserCertificate(user_folder, kValidDays, &error)) {
      notes->push_back(error);
      return BridgeCertificate();
    }
    // Reads the new files back, so the result holds what is on disk.
    out.certificate_pem = ReadFile(cert);
    out.private_key_pem = ReadFile(key);
  }
  out.pin = CertificatePin(out.certificate_pem);
  out.source = user_folder;
  return out;
}

}  // namespace Websocket
