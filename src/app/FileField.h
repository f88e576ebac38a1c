// SPDX-License-Identifier: GPL-3.0-or-later
// The file field's text: entries separated by ";", and names that hold ";" kept whole in quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarzel {

// The entries of a file field, split at ";", not trimmed, empty entries dropped. An entry wrapped
// whole in double quotes (from its first character to a quote followed by ";" or the end) is
// one entry whatever it holds, with each doubled quote inside it read as one; a quote anywhere
// else is an ordinary character, so that entries typed without quotes keep their meaning.
std::vector<std::string> SplitFileField(std::string_view Field);

// A name as one file-field entry: wrapped in double quotes with its quotes doubled when it holds
// ";" or begins with a quote (the split would change it otherwise), else unchanged.
std::string FileFieldEntry(std::string_view Name);

// Names (a file manager's, the file dialog's, a drop's) as one field, each kept whole.
std::string JoinFileField(const std::vector<std::string>& Names);

} // namespace quarzel
