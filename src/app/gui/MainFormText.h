// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's texts: run-time texts of its catalog, and the core's strings as Qt's.
#pragma once

#include <QString>

#include <string>

#include "env/Translate.h"

namespace quarzel::mainform {

// Run-time texts of the window, from the "default" catalog.
inline QString Tr(const char* Text) {
    return QString::fromStdString(gettext(Text));
}

inline QString Q(const std::string& S) {
    return QString::fromStdString(S);
}

inline std::string S(const QString& Q) {
    return Q.toStdString();
}

} // namespace quarzel::mainform
