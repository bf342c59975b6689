// Protection of small secrets at rest for the current operating-system user:
// what is sealed here can be opened only by a process of the same user (it holds
// the user's key file) and only with the same associated data.
//
// Sealed form: version byte 1, 12-byte random nonce, ciphertext, 16-byte tag of
// AES-256-GCM. The key is 32 random bytes in a 0600 file in a 0700 folder:
// $XDG_DATA_HOME/orvane/, else $HOME/.local/share/orvane/, or the folder set by
// SetProtectionKeyFolder. The first process that needs the key creates it;
// two processes racing for it end with one and the same key. A key file with
// rights for the group or others, or in a folder that another user could
// write to, is refused: sealing and opening then fail as without a key.
//
// Every function may be called from any thread.
#pragma once

#include <string>

namespace platform {

// Names the folder of the key file (an installation or test setting); an empty
// text restores the default folder. Takes effect at the next call.
void SetProtectionKeyFolder(const std::string& folder);

// The folder in which the key file is looked for (or created) now; empty when
// neither a setting nor HOME names one.
std::string ProtectionKeyFolder();

// Seals `plain` with `associated` bound to it. False (and `sealed` untouched)
// when the key cannot be read or created, or the cipher fails; `why`, when
// given, then says what failed (never any secret).
[[nodiscard]] bool ProtectForCurrentUser(const std::string& plain, const std::string& associated,
                                         std::string* sealed, std::string* why = nullptr);

// Opens what ProtectForCurrentUser sealed. False when `sealed` is not in the
// sealed form, was sealed under another key or associated data, or was changed.
[[nodiscard]] bool UnprotectForCurrentUser(const std::string& sealed, const std::string& associated,
                                           std::string* plain, std::string* why = nullptr);

}  // namespace platform
