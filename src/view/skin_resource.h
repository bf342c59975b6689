// Where the skin folder is: the folder "skin/" beside the client library.
// The resource path is canonical (no ".", "..", or doubled "/") and ends in
// "/", and the paths built from it join without a doubled "/", so that a path
// built here stays byte-equal through CanonicalizePath (the emotion table's
// keys are these texts exactly).
#pragma once

#include <string>

namespace orv::winclient::ui::view {

// The emoji images' folder below the skin folder.
inline constexpr const char* kEmojiFolder = "emoj/mobile_emoji/";

// "<folder of module_file>/skin/", canonical; empty for a path without a folder.
std::string SkinFolderForModule(const std::string& module_file);
// The file of the module this code is linked into (the client library, or a
// test program), found from the module itself, not from the working folder.
std::string CurrentModuleFile();

// Start-up, once, before any window: the toolkit's resource path becomes
// the skin folder beside the client library. False when the module's file
// cannot be found (the path is then left as it was).
bool InitSkinResource();
// The same for a given folder (tests, a relocated install); made canonical
// and ended with "/".
void InitSkinResourceAt(const std::string& folder);

// The toolkit's resource path followed by `relative` (which must not start
// with "/").
std::string SkinPath(const std::string& relative);

}  // namespace orv::winclient::ui::view
