/*
 * Starts the client of a portable installation. An update announced by update.ini runs first,
 * because the updater may replace the App folder that the launcher is started from. Then
 * portable.ini becomes the launcher's arguments, and the launcher is spawned detached. Two named
 * mutexes keep runs apart: one is held while the updater works, the other is only tried, to see
 * whether a client is up. An updater that fails does not prevent the start; a second update run or
 * a started setup package does.
 */
#include "portable_starter.h"

#include <sys/wait.h>

#include <cstring>

#include "common/ini_file.h"
#include "common/log_manager.h"
#include "common/named_mutex.h"
#include "common/ov_utils.h"
#include "platform/codepage/utf8.h"
#include "platform/dialog/dialog.h"
#include "platform/shell/spawn.h"

namespace {

constexpr char kUpdateMutex[] = "Global.ORV.Update";
constexpr char kInstanceMutex[] = "Global.ORV.Orvane";
constexpr int kSetupStartedExitCode = 100;
constexpr char kDefault[] = "DEFAULT";

bool FileHasData(const std::string& path) {
  return COvUtils::IsFileExist(platform::Utf8ToWide(path), false);
}

// Runs "update --update" while holding the update mutex. False when another
// starter is running the update or a setup package was started: the client
// is then not started.
bool RunPendingUpdate(const std::string& root) {
  CNamedMutex updating;
  if (!updating.Create(platform::Utf8ToWide(kUpdateMutex))) {
    WriteLevelLog(LOG_LEVEL_INFO, "portable: an update is running, nothing started");
    return false;
  }
  const int pid = platform::SpawnProcess({root + "/update", "--update"});
  int status = 0;
  const bool ended = pid > 0 && platform::WaitProcess(pid, -1, &status) == 0;
  // Held until the updater has ended, so that a second starter cannot run another one beside it.
  updating.Close();
  if (!ended) {
    WriteLevelLog(LOG_LEVEL_ERROR, "portable: the updater could not be run");
    return true;
  }
  // A normal exit with 100 is the one result that stops the start. With another exit code, or when
  // a signal ended the updater, the client still starts.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSetupStartedExitCode) {
    WriteLevelLog(LOG_LEVEL_INFO, "portable: a setup package runs, nothing started");
    return false;
  }
  return true;
}

PortableSettings ReadSettings(const std::string& ini) {
  CIniFile file;
  file.SetFileName(platform::Utf8ToWide(ini));
  file.SetSection(L"Portable");
  auto read = [&file](const wchar_t* key) {
    std::wstring value;
    (void)file.ReadString(key, value);
    return platform::WideToUtf8(value);
  };
  PortableSettings s;
  s.main = read(L"MAIN");
  s.multiple = read(L"ALLOW_MUTIPLE_INSTANCES");
  s.user_dir = read(L"USER_DIR");
  s.temp_dir = read(L"TEMP_DIR");
  return s;
}

void WriteDefaults(const std::string& ini) {
  CIniFile file;
  file.SetFileName(platform::Utf8ToWide(ini));
  file.SetSection(L"Portable");
  (void)file.WriteString(L"MAIN", L"DEFAULT");
  (void)file.WriteString(L"ALLOW_MUTIPLE_INSTANCES", L"FALSE");
  (void)file.WriteString(L"USER_DIR", L"DEFAULT");
  (void)file.WriteString(L"TEMP_DIR", L"DEFAULT");
}

// The client reads the folder up to the next double quote, so a folder
// holding one cannot be passed on.
void AppendFolder(const char* key, const char* name, const std::string& value,
                  std::vector<std::string>* args) {
  if (value.empty() || value == kDefault) return;
  if (value.find('"') != std::string::npos) {
    WriteLevelLog(LOG_LEVEL_ERROR, "portable: %s holds a double quote and is not passed on", key);
    return;
  }
  // The quotes are part of the element: /home/a b gives userdir="/home/a b". The launcher joins
  // its arguments with single spaces, so without the quotes the end of the folder would be lost.
  args->push_back(std::string(name) + "=\"" + value + "\"");
}

}  // namespace

std::vector<std::string> BuildClientArguments(const PortableSettings& settings) {
  std::vector<std::string> args = {"--portable"};
  AppendFolder("USER_DIR", "userdir", settings.user_dir, &args);
  AppendFolder("TEMP_DIR", "tempdir", settings.temp_dir, &args);
  return args;
}

int RunPortableStarter(const std::string& root) {
  std::string program = root + "/App/orvane";
  if (FileHasData(root + "/update.ini") && !RunPendingUpdate(root)) return 0;

  const std::string ini = root + "/portable.ini";
  PortableSettings settings;
  bool multiple = false;
  if (FileHasData(ini)) {
    settings = ReadSettings(ini);
    // The comparison is exact: an absent key, "true" or "1" leaves the client limited to one
    // instance.
    multiple = settings.multiple == "TRUE";
    // MAIN is relative to the installation folder. When it is empty the path names that folder,
    // which is not a file, so the launcher in App stays selected.
    if (settings.main != kDefault && FileHasData(root + "/" + settings.main))
      program = root + "/" + settings.main;
  } else {
    // The settings stay empty for this run, which has the same effect as the defaults written
    // here.
    WriteDefaults(ini);
  }
  std::vector<std::string> args = BuildClientArguments(settings);

  if (!multiple) {
    // Only a probe: the client takes the mutex itself.
    CNamedMutex instance;
    // Success means that nobody else holds the mutex. It is closed before the launcher is spawned,
    // or the client would find it taken by the starter.
    if (instance.Create(platform::Utf8ToWide(kInstanceMutex))) {
      args.push_back("--singleton");
      instance.Close();
    }
  }

  if (!FileHasData(program)) {
    WriteLevelLog(LOG_LEVEL_ERROR, "portable: no launcher at %s", program.c_str());
    platform::ShowMessageBox("找不到正确的启动程序！", "错误");
    return 1;
  }
  args.insert(args.begin(), program);
  if (const int pid = platform::SpawnDetached(args); pid < 0) {
    WriteLevelLog(LOG_LEVEL_ERROR, "portable: cannot start %s: %s", program.c_str(), std::strerror(-pid));
    return 1;
  }
  return 0;
}
