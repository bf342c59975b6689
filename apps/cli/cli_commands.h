// The driver's commands over the adaptor, one per line (`help` lists them):
//   config get KEY            config set KEY VALUE (VALUE is the rest of the line)
//   login ACCOUNT [--password-fd N]   (without a descriptor: a prompt on the terminal)
//   status    wait TYPE [--timeout SECONDS]    help    quit
// Each command's `prepare` and job are declared here and listed in the table
// of cli_command_table.cpp.
#pragma once

#include <string>

#include "cli_command.h"

namespace cli {

// The salt of the password digest when the configuration has no
// "LOGIN_PASSWORD_SALT" row; it must match the server's.
constexpr char kDefaultPasswordSalt[] = "PK3Vdhln";
constexpr char kPasswordSaltKey[] = "LOGIN_PASSWORD_SALT";

// The digest the server expects: the lower-case hexadecimal MD5 of the salt
// followed by the password, in the legacy code page.
std::string MakePasswordDigest(const std::string& salt, const std::string& password);

// The version this program reports (the build's ORV_VERSION_ID).
const char* ProgramVersion();

Prepared PrepareConfigGet(const Request& request);
Prepared PrepareConfigSet(const Request& request);
Prepared PrepareLogin(const Request& request);
Prepared PrepareStatus(const Request& request);
Prepared PrepareWait(const Request& request);
Prepared PrepareHelp(const Request& request);
Prepared PrepareQuit(const Request& request);

}  // namespace cli
