// SPDX-License-Identifier: GPL-3.0-or-later
// Run-time texts of the dialogs.
#include "app/gui/DialogTexts.h"

#include <string>

#include "env/Translate.h"

namespace quarzel {

QString DialogText(std::string_view Text) {
    std::string t = dgettext("dialogs", Text);
    // The toolkit's captions ("&Close", "Warning") live in the resource-text domains.
    if (t == Text) t = ResourceText(Text);
    if (t == Text && Text.find('&') != std::string_view::npos) {
        std::string plain;
        for (char c : Text)
            if (c != '&') plain += c;
        const std::string p = dgettext("dialogs", plain);
        if (p != plain) t = p;
    }
    return QString::fromStdString(t);
}

} // namespace quarzel
