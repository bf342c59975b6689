// profile set [--name T] [--position T] [--email T] [--sig T] [--mobile T]
//             [--phone T] [--head FILE] [--password-fd N | --password]
// A text runs up to the next option word, so it may hold blanks ("--name Ann
// Lee --position Lead"); "--sig=" gives an empty text. A head image is copied
// into the user's head-icon folder under a random UUID with the file's
// extension in lower case, the name the upload and the records then use. A new
// password is read from descriptor N (or asked twice on the terminal) while
// the command is prepared and only its digest goes on; neither is ever printed.
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_password.h"
#include "cli_profile_words.h"
#include "common/ov_utils.h"
#include "common/text_case.h"
#include "store/aliyun_oss_util.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The text options, in the order the words are checked.
const char* const kTextOptions[] = {"--name", "--position", "--email", "--sig", "--mobile", "--phone", "--head"};
// Kept out of kTextOptions because the two password options never put anything into
// ProfileWords::texts.
constexpr char kPasswordFd[] = "--password-fd";
constexpr char kPasswordPrompt[] = "--password";  // no value: asked on the terminal

// Looks only at the part before "=", so "--name=Ann" is an option and "--names" is not.
// ParseProfileWords ends a text at the first word accepted here; an unknown "--x" after a value
// therefore becomes part of that text.
bool IsOption(const std::string& word) {
  const std::string name = word.substr(0, word.find('='));
  for (const char* o : kTextOptions)
    if (name == o) return true;
  return name == kPasswordFd || name == kPasswordPrompt;
}

}  // namespace

bool ParseProfileWords(const Request& request, ProfileWords* out, std::string* why) {
  const std::vector<std::string>& args = request.args;
  if (args.empty()) {
    *why = "nothing to change: give at least one option";
    return false;
  }
  for (size_t i = 0; i < args.size();) {
    const std::string& word = args[i];
    // Each pass leaves i on an option word or at the end, so only the first word of the command
    // can be refused here or as an unknown option below.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      *why = "unexpected word '" + word + "'";
      return false;
    }
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    if (!IsOption(word)) {
      *why = "unknown option " + name;
      return false;
    }
    // The descriptor is an optional, so its presence is tested and not its value: descriptor 0
    // given earlier still counts as given.
    if (out->texts.count(name) || (name == kPasswordFd && out->password_fd) || (name == kPasswordPrompt && out->prompt)) {
      *why = name + " given twice";
      return false;
    }
    if (name == kPasswordPrompt) {
      // Both "--password=x" and "--password x" are refused, so a password typed on the command
      // line is never taken as one.
      if (eq != std::string::npos || (i + 1 < args.size() && !IsOption(args[i + 1]))) {
        *why = std::string(kPasswordPrompt) + " takes no value (the password is asked for; " + kPasswordFd +
               " N reads it from a descriptor)";
        return false;
      }
      out->prompt = true;
      ++i;
      continue;
    }
    size_t next = i + 1;
    while (next < args.size() && !IsOption(args[next])) ++next;
    // The text as typed: after "=" in the option word, else the words up to the next option.
    std::string text;
    if (eq != std::string::npos) {
      if (next > i + 1) {
        // Cuts the text out of the typed line to keep the blanks between words. arg_ends[i] serves
        // as the offset just past word i. In "profile set --sig=Hi  all" the option word ends at
        // 20, is 8 long and has its "=" at 5, so start is 20 - 8 + 5 + 1 = 18; the last word ends
        // at 25, and the 7 characters between are "Hi  all".
        const size_t start = request.arg_ends[i] - word.size() + eq + 1;
        text = request.line.substr(start, request.arg_ends[next - 1] - start);
      } else {
        text = word.substr(eq + 1);
      }
    } else if (next > i + 1) {
      // Without "=" the text starts where the word after the option starts, found by stepping back
      // from that word's end by its length.
      const size_t start = request.arg_ends[i + 1] - args[i + 1].size();
      text = request.line.substr(start, request.arg_ends[next - 1] - start);
    } else {
      *why = name + " needs a value" + (name == kPasswordFd || name == "--head" ? "" : " (" + name + "= for none)");
      return false;
    }
    if (name == kPasswordFd) {
      long long fd = -1;
      if (!ParseWholeNumber(text, 0, INT_MAX, kPasswordFd, &fd, why)) return false;
      out->password_fd = fd;
    } else {
      // For the other text options an empty text is kept in the map, which RunProfileSet tells
      // apart from an option that was not given.
      if (text.empty() && (name == "--name" || name == "--head")) {
        *why = name + " needs a value";
        return false;
      }
      out->texts[name] = text;
    }
    i = next;
  }
  // Checked after the loop, so the order in which the two options were typed does not matter.
  if (out->prompt && out->password_fd) {
    *why = std::string(kPasswordPrompt) + " and " + kPasswordFd + " exclude each other";
    return false;
  }
  return true;
}

namespace {

// The new password, asked twice on the terminal.
SecretStatus PromptNewPassword(const Request& request, Secret* out, std::string* why) {
  // The first entry stays in out even when the second one fails or differs, so the caller may use
  // out only on kRead. The second entry is wiped when its Secret goes out of scope.
  SecretStatus status = PromptSecret("New password: ", request.signal_fd, out, why);
  if (status != SecretStatus::kRead) return status;
  Secret again;
  status = PromptSecret("New password again: ", request.signal_fd, &again, why);
  if (status != SecretStatus::kRead) return status;
  if (again.text() != out->text()) {
    *why = "the two passwords differ";
    return SecretStatus::kRefused;
  }
  return SecretStatus::kRead;
}

}  // namespace

// Runs twice for one command: in PrepareProfileSet to refuse early, and again in RunProfileSet
// just before the copy, because the file may have changed in between. stat follows symbolic links,
// so a link to a regular file passes.
bool CheckHeadImage(const std::string& path, std::string* why) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "--head: no such file: " + path;
    return false;
  }
  if (st.st_size <= 0 || st.st_size > util::kOssSingleUploadLimit) {
    *why = "--head: the image must hold 1 byte to 40 MiB";
    return false;
  }
  return true;
}

// Copies the image into the head-icon folder as "<random uuid><.ext in lower case>".
bool CopyHeadImage(const std::string& source, const std::string& folder, std::string* name, std::string* why) {
  const std::wstring extension =
      CStringMakeLower(COvUtils::GetFileExtension(COvUtils::NarrowToWide(fs::path(source).filename().string(), 65001)));
  *name = COvUtils::WideToNarrow(COvUtils::CreateUuid(L"", true) + extension, 65001);
  // The result of create_directories is not looked at: if the folder could not be made, copy_file
  // fails and its error replaces this one in ec. With copy_options::none an existing target is an
  // error and is not overwritten.
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::copy_file(source, folder + "/" + *name, fs::copy_options::none, ec)) {
    *why = "the head image could not be copied into " + folder + ": " + ec.message();
    return false;
  }
  return true;
}

SecretStatus ReadNewPasswordDigest(const Request& request, const ProfileWords& words, std::shared_ptr<Secret>* digest,
                                   std::string* why) {
  digest->reset();
  // kRead with a null digest means that no password change was asked for; later code tests the
  // pointer, not the status, to tell the cases apart.
  if (!words.password_fd && !words.prompt) return SecretStatus::kRead;
  Secret password;
  const SecretStatus status =
      words.prompt ? PromptNewPassword(request, &password, why)
                   : ReadSecretFromDescriptor(static_cast<int>(*words.password_fd), request.input_fd,
                                              request.signal_fd, &password, why);
  if (status != SecretStatus::kRead) return status;
  if (password.text().empty()) {
    *why = "the new password is empty";
    return SecretStatus::kRefused;
  }
  std::string salt;
  // A failed lookup and an empty configured value are treated alike: both use the default salt.
  if (!uiadaptor::UIAdaptor::GetConfiguration(salt, kPasswordSaltKey) || salt.empty()) salt = kDefaultPasswordSalt;
  *digest = std::make_shared<Secret>(MakePasswordDigest(salt, password.text()));
  password.Wipe();
  return SecretStatus::kRead;
}

namespace {

// Carries out the prepared command: copies the image if one was given, then sends the changes in
// one UpdateUserInfo call. The digest is shared with the closure that PrepareProfileSet built, so
// each way out wipes it explicitly instead of waiting for the last owner to go.
Outcome RunProfileSet(Context& context, const std::map<std::string, std::string>& texts,
                      const std::shared_ptr<Secret>& digest) {
  Outcome out;
  const int uid = SignedInUid(context, &out);
  if (uid <= 0) {
    if (digest) digest->Wipe();
    return out;
  }
  uiadaptor::UIAdaptor& adaptor = context.adaptor();
  // Null stands for an option that was not given, while a pointer to an empty string stands for
  // one given as "--sig=".
  auto text = [&](const char* option) -> const std::string* {
    auto it = texts.find(option);
    return it == texts.end() ? nullptr : &it->second;
  };
  std::string head_name;
  if (const std::string* source = text("--head")) {
    std::string why;
    // The short circuit keeps CopyHeadImage from running on a file that failed the check; either
    // failure leaves its reason in why.
    if (!CheckHeadImage(*source, &why) || !CopyHeadImage(*source, adaptor.GetUserHeadIconStorePath(uid), &head_name,
                                                         &why)) {
      if (digest) digest->Wipe();
      out.code = -101;
      out.fields["error"] = why;
      return out;
    }
    out.fields["head_image"] = head_name;
  }
  uiadaptor::UpdateUserInfoRsp reply;
  // The server side gets the new file name from CopyHeadImage, not the path the user typed. The
  // digest is passed as a pointer into the Secret, so it may only be wiped after this call.
  out.code = adaptor.UpdateUserInfo(uid, head_name.empty() ? nullptr : &head_name, text("--name"), text("--mobile"),
                                    text("--email"), text("--sig"), text("--position"), text("--phone"), nullptr,
                                    digest ? &digest->text() : nullptr, reply);
  if (digest) digest->Wipe();
  out.fields["rcode"] = reply.m_rcode;
  out.fields["uid"] = reply.uid;
  // Needs both the code and a given --phone; -996 without a phone number falls through to the
  // general message. That branch also covers a call that returned 0 but whose reply carries a
  // nonzero rcode.
  if (out.code == -996 && text("--phone")) {
    out.fields["error"] = "a phone number cannot be changed here";
  } else if (out.code != 0 || reply.m_rcode != 0) {
    out.fields["error"] = reply.m_rmsg.empty() ? "the profile was not changed" : reply.m_rmsg;
  }
  return out;
}

}  // namespace

// Checks the words and the image before asking for a password, so a mistyped option is refused
// without a prompt. Whether someone is signed in is only found out when the returned closure runs.
Prepared PrepareProfileSet(const Request& request) {
  ProfileWords words;
  std::string why;
  if (!ParseProfileWords(request, &words, &why)) return Refuse(why);
  auto head = words.texts.find("--head");
  if (head != words.texts.end() && !CheckHeadImage(head->second, &why)) return Refuse(why);
  std::shared_ptr<Secret> digest;
  const SecretStatus status = ReadNewPasswordDigest(request, words, &digest, &why);
  if (status == SecretStatus::kStopped) return Refuse("cancelled", kCancelled);
  if (status != SecretStatus::kRead) return Refuse(why);
  std::map<std::string, std::string> texts = std::move(words.texts);
  // Secret cannot be copied, so the closure holds it through the shared pointer, and the wipe in
  // RunProfileSet clears the one buffer that all copies of the closure see.
  return Run([texts, digest](Context& context) { return RunProfileSet(context, texts, digest); });
}

}  // namespace cli
