// The driver's commands over the adaptor. One command per line:
//   config get KEY            config set KEY VALUE (VALUE is the rest of the line)
//   login ACCOUNT [--password-fd N]   (without a descriptor: a prompt on the terminal)
//   status                    wait TYPE [--timeout SECONDS]      quit
#pragma once

#include <string>
#include <vector>

namespace uiadaptor {
class UIAdaptor;
}

namespace cli {

// The salt of the password digest when the configuration has no
// "LOGIN_PASSWORD_SALT" row; it must match the server's.
constexpr char kDefaultPasswordSalt[] = "PK3Vdhln";

// The digest the server expects: the lower-case hexadecimal MD5 of the salt
// followed by the password, in the legacy code page.
std::string MakePasswordDigest(const std::string& salt, const std::string& password);

// Splits a command line at blanks.
std::vector<std::string> SplitWords(const std::string& line);

// Runs one command and prints its result. False for `quit`.
bool RunCommand(uiadaptor::UIAdaptor& adaptor, const std::string& line);

}  // namespace cli
