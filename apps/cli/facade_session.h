// The facade driver's side of COvAPI: the start-up calls of `init` as the
// application object makes them, the slots and the recording window manager
// that print their calls, and the settings store used while no adaptor
// exists. InitFacade and ShutdownFacade run on the UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace cli {

// What `init` passes on.
struct FacadeInitOptions {
  std::string server;
  std::string port;
  int log = -1;           // -1: the stored ENABLE_LOGGING, else 1
  int crash_report = -1;  // -1: the stored ENABLE_WINDOWS_CRASH_EVENT, else 0
  std::string version = "0";
  std::string temp;       // empty: <home>/temp
  std::string resources;
  std::map<std::wstring, std::wstring> emotions;
  int company = 0;
};

// Opens the home's orv_common.db as the store of the static settings
// operations (a secret stays sealed in it); false when it cannot be opened.
bool InstallHomeStore(const std::string& home);
void UninstallHomeStore();

// FACADE_SHUTDOWN_WAIT_MS of the installed store, else 10000.
int FacadeShutdownWaitMs();

// The start-up calls in order, each printed as a call line of command `id`;
// Init's code. The switches left at -1 are read from the store first.
int InitFacade(int id, const std::string& home, FacadeInitOptions options);
// COvAPI::Shutdown, then the home's store again.
void ShutdownFacade(const std::string& home);

// --accept-offers: slot 7 answers 1 (a task waits for `accept`); set before
// the facade mode runs.
void SetAcceptOffers(bool accept);
// Marks the session's window open in the driver's window manager (once
// `init` made it).
void OpenFacadeSessionWindow(int64_t session_id, int session_type);

// "code image" lines; false with `why` on a line without both words.
bool ReadEmotionFile(const std::string& path, std::map<std::wstring, std::wstring>* emotions, std::string* why);

}  // namespace cli
