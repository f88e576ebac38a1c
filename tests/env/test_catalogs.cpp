// SPDX-License-Identifier: GPL-3.0-or-later
// The German catalogs: well-formed sources, the built catalogs answer every entry, and every
// text the sources pass to a lookup has its German entry in the right domain.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "env/Translate.h"
#include "support/TempDir.h"

namespace {

// Checks the German PO sources by themselves, against the compiled catalogs and against the
// program's own source text. ReadPo parses both the PO files and the templates that xgettext
// extracts, so all the tests compare the same TPoEntry records. The catalog tests skip entry 0,
// the PO header, which the first test requires to have an empty id. Tests that look texts up
// switch the process-wide language, while the last one only compares keys and never calls a
// lookup.
const std::string kRoot = std::string(QUARZEL_TEST_DATA_DIR) + "/../..";
// Each name is both the PO file's base name and the domain passed to dgettext. A catalog that is
// not listed here is read by none of these tests.
const char* const kDomains[] = {"default", "dialogs", "tervol10", "units"};

struct TPoEntry {
    std::string Context, Id, Str, Where;
};

// Decodes what lies between the first and the last quote, so a keyword in front is skipped: msgid
// "a\"b" gives a"b. Other escapes than the five below throw instead of yielding a wrong key.
std::string Unquote(const std::string& line, const std::string& file) {
    const auto first = line.find('"');
    const auto last = line.rfind('"');
    if (first == std::string::npos || last == first) throw std::runtime_error(file + ": bad line " + line);
    std::string out;
    for (std::size_t i = first + 1; i < last; ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        switch (line[++i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            throw std::runtime_error(file + ": unknown escape in " + line);
        }
    }
    return out;
}

// A small reader for the subset of the PO format that msgfmt and xgettext write here.
std::vector<TPoEntry> ReadPo(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::vector<TPoEntry> entries;
    TPoEntry cur;
    std::string* field = nullptr;
    bool any = false;
    // Stores the entry being built and starts a new one. The check of any keeps the call at the
    // end of an empty file from adding a blank entry.
    const auto flush = [&] {
        if (any) entries.push_back(cur);
        cur = TPoEntry{};
        field = nullptr;
        any = false;
    };
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#:", 0) == 0) {
            if (any && !cur.Str.empty()) flush();
            cur.Where += line.substr(2);
        } else if (line.empty() || line[0] == '#') {
            continue;
        } else if (line.rfind("msgctxt", 0) == 0) {
            if (any) flush();
            field = &cur.Context;
            *field = Unquote(line, file);
            any = true;
        } else if (line.rfind("msgid ", 0) == 0) {
            // An entry without a context starts at its msgid. Directly after msgctxt the msgid
            // belongs to the same entry, so flushing there would split the context from its text.
            // The space in the prefix leaves msgid_plural to the error branch.
            if (any && field != &cur.Context) flush();
            field = &cur.Id;
            *field = Unquote(line, file);
            any = true;
        } else if (line.rfind("msgstr", 0) == 0) {
            field = &cur.Str;
            *field = Unquote(line, file);
        } else if (line[0] == '"' && field) {
            *field += Unquote(line, file);
        } else {
            throw std::runtime_error(file + ": unexpected line " + line);
        }
    }
    // No following entry pushes out the last one, so it is stored here.
    flush();
    return entries;
}

std::map<std::string, std::vector<TPoEntry>> ReadCatalogSources() {
    std::map<std::string, std::vector<TPoEntry>> all;
    for (const char* d : kDomains)
        all[d] = ReadPo(kRoot + "/locale/de/" + d + ".po");
    return all;
}

TEST(Catalogs, SourcesDeclareGermanUtf8AndTranslateEveryEntry) {
    for (const auto& [domain, entries] : ReadCatalogSources()) {
        SCOPED_TRACE(domain);
        ASSERT_FALSE(entries.empty());
        // Fatal checks, because the lines below read front() and the loop relies on entry 0 being
        // the header.
        ASSERT_EQ(entries.front().Id, "") << "the header entry comes first";
        EXPECT_NE(entries.front().Str.find("Language: de\n"), std::string::npos);
        EXPECT_NE(entries.front().Str.find("Content-Type: text/plain; charset=UTF-8\n"), std::string::npos);
        std::set<std::string> seen;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const TPoEntry& e = entries[i];
            EXPECT_FALSE(e.Str.empty()) << e.Id;
            // Uniqueness is by id alone, without the context, since dgettext is given just a
            // domain and a text.
            EXPECT_TRUE(seen.insert(e.Id).second) << "twice: " << e.Id;
            EXPECT_EQ(e.Id.find('\r'), std::string::npos) << "keys use LF line breaks: " << e.Id;
        }
    }
}

// The format directives of a text in order: printf's ("%s", "%.8x", "%u", "%%") and the
// toolkit's numbered ones ("%1"). The German text must have the same, or formatting it would
// read the wrong arguments.
std::vector<std::string> Directives(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
            ++j;
        // Digits right after the percent sign may be a toolkit number or a printf width; a leading
        // 0 can only be a printf flag, as in "%08x".
        const bool numbered = j > i + 1 && text[i + 1] != '0';
        std::size_t k = i + 1;
        while (k < text.size() && std::strchr("-+ #0123456789.lhzjt", text[k]))
            ++k;
        // The printf reading is tried first, so "%5d" is one directive with a width. In "%1:" the
        // colon is no conversion letter, so the numbered branch records "%1". Moving i to k also
        // keeps the second sign of "%%" from starting another directive.
        if (k < text.size() && std::strchr("diouxXeEfFgGaAcsp%", text[k])) {
            out.push_back(text.substr(i, k - i + 1));
            i = k;
        } else if (numbered) {
            out.push_back(text.substr(i, j - i));
            i = j - 1;
        }
    }
    return out;
}

TEST(Catalogs, GermanTextsKeepTheFormatDirectivesAndLineBreaks) {
    for (const auto& [domain, entries] : ReadCatalogSources()) {
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const TPoEntry& e = entries[i];
            SCOPED_TRACE(domain + ": " + e.Id);
            // The vectors must match in order and count: "%s: %d" translated as "%d: %s" fails.
            EXPECT_EQ(Directives(e.Str), Directives(e.Id));
            const auto endsWithLf = [](const std::string& t) { return !t.empty() && t.back() == '\n'; };
            EXPECT_EQ(endsWithLf(e.Str), endsWithLf(e.Id));
        }
    }
}

TEST(Catalogs, BuiltCatalogsAnswerEveryEntryInGermanAndNoneInEnglish) {
    const auto sources = ReadCatalogSources();
    quarzel::UseLanguage("de");
    for (const auto& [domain, entries] : sources) {
        SCOPED_TRACE(domain);
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(quarzel::dgettext(domain, entries[i].Id), entries[i].Str);
    }
    // In English a lookup must hand back its own key. This second pass also shows that switching
    // away from German takes effect within a running process.
    quarzel::UseLanguage("en");
    for (const auto& [domain, entries] : sources)
        for (std::size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(quarzel::dgettext(domain, entries[i].Id), entries[i].Id);
}

// Runs xgettext over the sources with the given keywords; returns the extracted entries.
std::vector<TPoEntry> Extract(const std::string& keywords, const std::string& tag) {
    const quarzel::testing::TTempDir tmp("quarzel-xgettext");
    const std::string dir = tmp.Str();
    const std::string pot = dir + "/" + tag + ".pot";
    // The bare -k turns off xgettext's built-in keywords, so only the given functions are
    // extracted. Without the header, entry 0 of the result is a real text, and callers loop over
    // all entries. The sorted list makes the order of reports repeatable.
    const std::string cmd = "cd '" + kRoot + "' && find src -name '*.cpp' -o -name '*.h' " + "| sort > '" +
                            dir + "/files' && xgettext --language=C++ --from-code=UTF-8 -k " + keywords +
                            " --omit-header -o '" + pot + "' -f '" + dir + "/files'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("xgettext failed: " + cmd);
    std::vector<TPoEntry> entries;
    // ReadPo throws on a file it cannot open, so a scan that finds no texts must not reach it.
    if (std::ifstream(pot).good()) entries = ReadPo(pot); // no texts: no file
    return entries;
}

TEST(Catalogs, EveryTextTheSourcesLookUpHasItsGermanEntry) {
    if (std::system("xgettext --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "xgettext is not installed";
    std::map<std::string, std::set<std::string>> keys;
    for (const auto& [domain, entries] : ReadCatalogSources())
        for (const TPoEntry& e : entries)
            keys[domain].insert(e.Id);
    // Takes the text by value because it edits it. Testing count first keeps operator[] from
    // adding an empty set for an unknown domain, which simply counts as not found.
    const auto has = [&](const std::string& domain, std::string text) {
        std::erase(text, '\r'); // lookups drop CR before they search
        return keys.count(domain) && keys[domain].count(text);
    };

    // Missing texts are reported per domain as PO entries ready to be translated.
    std::map<std::string, std::string> missing;
    // The reverse of Unquote, except that CR is dropped, so a reported id already has the LF form
    // the catalogs use as key.
    const auto poQuote = [](const std::string& t) {
        std::string q = "\"";
        for (const char c : t) {
            if (c == '"' || c == '\\') q += '\\';
            if (c == '\n')
                q += "\\n";
            else if (c != '\r')
                q += c;
        }
        return q + "\"";
    };
    const auto report = [&](const std::string& domain, const TPoEntry& e) {
        missing[domain] += "#:" + e.Where + "\nmsgid " + poQuote(e.Id) + "\nmsgstr \"\"\n\n";
    };
    std::size_t checked = 0;
    for (const TPoEntry& e : Extract("-kgettext:1 -kGettextMark:1", "default")) {
        ++checked;
        if (!has("default", e.Id)) report("default", e);
    }
    // A resource text carries no domain, so an entry in any one of the three is enough.
    for (const TPoEntry& e : Extract("-kResourceText:1 -kResourceTextMark:1", "resource")) {
        ++checked;
        if (!has("default", e.Id) && !has("tervol10", e.Id) && !has("units", e.Id))
            report("default, tervol10 or units", e);
    }
    // The domain becomes the context, so each text arrives with its domain.
    for (const TPoEntry& e : Extract("-kdgettext:1c,2", "domains")) {
        ++checked;
        // Here 1c makes the first argument the context, so dgettext("units", "Path too long") is
        // searched in units alone.
        if (!has(e.Context, e.Id)) report(e.Context, e);
    }
    // The dialogs' lookup: their own domain, the resource-text domains, or the text without its
    // "&" accelerator in their domain.
    for (const TPoEntry& e : Extract("-kDialogText:1", "dialogtext")) {
        ++checked;
        // With "&Quit" in the source, an entry "Quit" in dialogs is enough; the other domains must
        // hold the text with its "&".
        std::string plain = e.Id;
        std::erase(plain, '&');
        if (!has("dialogs", e.Id) && !has("default", e.Id) && !has("tervol10", e.Id) && !has("units", e.Id) &&
            !has("dialogs", plain))
            report("dialogs (or default, tervol10, units)", e);
    }
    // Local wrappers named Tr look up in one domain or another; the text must be in some catalog.
    for (const TPoEntry& e : Extract("-kTr:1", "tr")) {
        ++checked;
        if (!has("dialogs", e.Id) && !has("default", e.Id) && !has("tervol10", e.Id) && !has("units", e.Id))
            report("any domain (a Tr wrapper)", e);
    }
    // ADD_FAILURE does not end the test, so one run lists the gaps of every domain.
    for (const auto& [domain, entries] : missing)
        ADD_FAILURE() << "texts without a German entry in " << domain << " (locale/de/<domain>.po):\n\n"
                      << entries;
    RecordProperty("texts_checked", static_cast<int>(checked));
    std::cout << "[ INFO     ] " << checked << " looked-up texts checked\n";
}

} // namespace
