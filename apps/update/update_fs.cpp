// PROVISIONAL: replaced by the shared helpers once they are on main.
#include "update_fs.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <openssl/evp.h>

bool FileHasData(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

void RemoveTree(const std::string& path) {
  ::nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p) == 0 ? 0 : 0; },
         16, FTW_DEPTH | FTW_PHYS);
}

int FileMd5Hex(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return -101;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(in.gcount()));
  unsigned char md[16];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  char hex[3];
  for (unsigned i = 0; i < len; ++i) { std::snprintf(hex, sizeof hex, "%02x", md[i]); *out += hex; }
  return 0;
}
