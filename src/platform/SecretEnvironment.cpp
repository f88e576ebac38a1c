// SPDX-License-Identifier: GPL-3.0-or-later
// Taking a secret out of the environment one byte at a time.
#include "platform/SecretEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quarzel {

namespace {

// The value of an entry "NAME=value" when it names Name, else nullptr. Byte reads through a
// volatile pointer: neither the compiler nor a library function may widen them.
volatile char* ValueOf(volatile char* Entry, std::string_view Name) {
    for (const char c : Name)
        if (*Entry++ != c) return nullptr;
    return *Entry == '=' ? Entry + 1 : nullptr;
}

std::size_t Length(const volatile char* Value) {
    std::size_t n = 0;
    while (Value[n] != '\0')
        ++n;
    return n;
}

} // namespace

bool TakeSecretEnvironment(std::string_view Name, SecureBytes& Value) {
    Value.clear();
    bool found = false;
    for (char** e = environ; e && *e; ++e) {
        volatile char* v = ValueOf(*e, Name);
        if (!v) continue;
        const std::size_t n = Length(v);
        if (!found) {
            Value.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                Value[i] = static_cast<std::uint8_t>(v[i]);
            found = true;
        }
        SecureWipe(const_cast<char*>(v), n); // ends as NULs
    }
    // The entries now read "NAME=": unsetenv's own scan finds nothing secret in them.
    if (found) ::unsetenv(std::string(Name).c_str());
    return found;
}

} // namespace quarzel
