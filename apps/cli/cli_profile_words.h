// The words of `profile set`, shared by both modes of the driver: the
// options with their texts, the head image's checks and copy, and the new
// password read while the command is prepared and turned into its digest.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "cli_command.h"
#include "cli_password.h"

namespace cli {

struct ProfileWords {
  std::map<std::string, std::string> texts;  // option ("--name") -> text
  std::optional<long long> password_fd;
  bool prompt = false;  // --password: asked twice on the terminal
};

// Splits the words into options with their texts (the line as typed between
// one option word and the next). False with `why` on anything else.
bool ParseProfileWords(const Request& request, ProfileWords* out, std::string* why);

// The head image's file: a regular file of 1 byte to the object store's limit.
bool CheckHeadImage(const std::string& path, std::string* why);
// Copies the image into `folder` as "<random uuid><.ext in lower case>".
bool CopyHeadImage(const std::string& source, const std::string& folder, std::string* name, std::string* why);

// Without a new password: kRead and no digest. Otherwise the password from
// the descriptor (or the terminal), made into the sign-in digest with the
// salt of LOGIN_PASSWORD_SALT; the password itself is wiped.
SecretStatus ReadNewPasswordDigest(const Request& request, const ProfileWords& words, std::shared_ptr<Secret>* digest,
                                   std::string* why);

}  // namespace cli
