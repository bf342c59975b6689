// Pinyin search keys: every combination of the readings of a name's Chinese
// characters, as full spellings and as initials, bounded in length.
#pragma once

#include <string>

// Appends to `full_keys` and `initials` the keys of the UTF-8 `name`, each key
// followed by "|". Combinations are produced until their total length exceeds
// twice `limit`; each text then takes keys until it grows past `limit`.
// Neither output is cleared first; a name without characters appends nothing.
void PinyinKeys(const std::string& name, std::string& full_keys, std::string& initials,
                unsigned limit);
