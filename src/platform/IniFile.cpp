// SPDX-License-Identifier: GPL-3.0-or-later
// Settings files in INI form: SimpleIni parses for the reads; writes edit the file line by line,
// so comments, blank lines and lines we do not understand survive, and replace it atomically.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "platform/AtomicFile.h"
#include "platform/BoundedFile.h"
#include "platform/FolderHandle.h"
#include "platform/IniFile.h"
#include "platform/Interrupted.h"
#include "platform/PathUtil.h"
#include "platform/Stream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarzel {

namespace {

std::atomic<std::uint64_t> gReads{0}, gWrites{0};

// CSimpleIniA compares names with SI_GenericNoCase (ASCII case folding); CSimpleIniCaseA would be
// case-sensitive. Multi-key mode keeps duplicate keys, so a read finds the first one as the
// classic INI access does.
class TIniData {
  public:
    TIniData() : FIni(/*utf8*/ true, /*multiKey*/ true, /*multiLine*/ false) { FIni.SetQuotes(false); }
    CSimpleIniA& Ini() { return FIni; }
    const CSimpleIniA& Ini() const { return FIni; }

  private:
    CSimpleIniA FIni;
};

std::string_view Trim(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads the whole file. Returns 0, or the errno of the failure (ENOENT for a missing file).
int ReadWholeFile(const std::string& path, std::string& out) {
    out.clear();
    gReads.fetch_add(1, std::memory_order_relaxed);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    // A FIFO or device put there must not hold up the program; it reads as no file.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
    }
    char buf[8192];
    for (;;) {
        const ssize_t n = RetryInterrupted([&] { return ::read(fd, buf, sizeof buf); });
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// One line of the file as the writer sees it. The classification is the one the reader gets to
// see: lines of kind Other are blanked before SimpleIni parses the text, so that both agree on
// every section and key (SimpleIni would otherwise file the keys after a "[" line without "]"
// under a section named by the following lines).
struct TLine {
    enum TKind { Blank, Comment, Header, Key, Other };
    std::string Text; // without its line break
    std::string Eol;  // "\n", "\r\n", "\r" or "" for a last line without one
    TKind Kind = Blank;
    std::string Name;    // section name or key name, trimmed
    std::string Section; // the section the line belongs to ("" before the first header)
};

std::vector<TLine> SplitLines(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3); // no BOM is written back
    std::vector<TLine> lines;
    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Line breaks as the reader counts them: CR LF, LF or a lone CR.
        const auto end = std::min(text.find_first_of("\r\n", pos), text.size());
        TLine l;
        l.Text = std::string(text.substr(pos, end - pos));
        if (end == text.size())
            l.Eol = "";
        else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            l.Eol = "\r\n";
        else
            l.Eol = std::string(1, text[end]);
        pos = end + l.Eol.size();
        const std::string_view t = Trim(l.Text);
        if (t.empty()) {
            l.Kind = TLine::Blank;
        } else if (t.front() == ';' || t.front() == '#') {
            l.Kind = TLine::Comment;
        } else if (t.front() == '[') {
            const auto close = t.find(']');
            if (close == std::string_view::npos) {
                l.Kind = TLine::Other;
            } else {
                l.Kind = TLine::Header;
                l.Name = std::string(Trim(t.substr(1, close - 1)));
                section = l.Name;
            }
        } else if (const auto eq = t.find('=');
                   eq != std::string_view::npos && !Trim(t.substr(0, eq)).empty()) {
            l.Kind = TLine::Key;
            l.Name = std::string(Trim(t.substr(0, eq)));
        } else {
            l.Kind = TLine::Other;
        }
        l.Section = section;
        lines.push_back(std::move(l));
    }
    return lines;
}

std::string JoinLines(const std::vector<TLine>& lines) {
    std::string out;
    for (const TLine& l : lines)
        out += l.Text + l.Eol;
    // A first line that itself begins with a byte-order mark keeps a mark before it: otherwise
    // the next read would take the line's mark for the file's, and the line would change meaning.
    if (out.rfind("\xEF\xBB\xBF", 0) == 0) out.insert(0, "\xEF\xBB\xBF");
    return out;
}

// Reads the file's lines. A file that cannot be read has none; with strict, only a missing file
// has none (so that a write never replaces a file it could not read).
std::vector<TLine> LoadLines(const std::string& path, bool strict) {
    std::string text;
    const int e = ReadWholeFile(path, text);
    if (e != 0) {
        if (strict && e != ENOENT && e != ENOTDIR) throw EIniFileException("Unable to read " + path, e);
        return {};
    }
    // A NUL byte ends the parse, so rewriting such a file would drop everything behind it.
    if (strict && text.find('\0') != std::string::npos)
        throw EIniFileException("Not an INI text file: " + path, EINVAL);
    return SplitLines(text);
}

std::shared_ptr<const TIniData> Parse(std::vector<TLine> lines) {
    for (TLine& l : lines)
        if (l.Kind == TLine::Other) l.Text.clear();
    const std::string text = JoinLines(lines);
    auto data = std::make_shared<TIniData>();
    // With SI_NO_CONVERSION the parse only fails when memory runs out; the file then reads empty.
    if (data->Ini().LoadData(text.data(), text.size()) < 0) data->Ini().Reset();
    return data;
}

// Replaces path with text by the atomic write in its folder, which is held open and made
// (owner-only, the XDG rule for folders a program makes) where it is missing. A link is written
// through (its target is replaced), so a linked settings file stays linked, but only where the
// kernel would follow it (the rename would get around its check); refusedLink names a link it
// would not follow (the result is then EACCES). An existing file keeps its mode and owner.
int ReplaceFile(const std::string& path, const std::string& text, std::string& refusedLink) {
    gWrites.fetch_add(1, std::memory_order_relaxed);
    auto folder = std::make_shared<TFolderHandle>();
    const std::string dir = FolderOf(path);
    TWalkReport report;
    if (const int e = TFolderHandle::Create(dir, *folder, &report, 0700); e != 0) {
        refusedLink = report.RefusedLink;
        return e;
    }
    std::shared_ptr<const TFolderHandle> held = folder;
    std::string base = BaseName(path), target = path;
    TFileStatus st;
    if (held->StatAt(base, st) == 0 && st.Kind == TFileKind::Link) {
        const int e = FollowLinkedName(held, base, target, refusedLink);
        if (!refusedLink.empty()) return e;
    }
    // A link that leads nowhere is replaced itself.
    const bool exists = held->StatAt(base, st, /*Follow*/ true) == 0;
    if (exists && st.Kind != TFileKind::Regular) return EISDIR;
    // The rename would get past a read-only file; a file that could not be written in place is
    // not replaced either.
    if (exists && ::faccessat(held->Fd(), base.c_str(), W_OK, 0) != 0) return errno;

    TAtomicFile file;
    // 0666 less the umask is what a new settings file gets.
    if (const int e = file.Create(held, target, 0666); e != 0) return e;
    int e = 0;
    try {
        file.Stream().WriteBuffer(text.data(), text.size());
    } catch (const EStreamError& x) {
        e = x.Code() != 0 ? x.Code() : EIO;
    }
    const int fd = file.Stream().Handle();
    if (e == 0 && exists) {
        if (::fchmod(fd, st.Mode & 0777) != 0) e = errno; // never a set-id or sticky bit
        if (e == 0 && (st.Owner != ::geteuid() || st.Group != ::getegid()))
            (void)!::fchown(fd, st.Owner, st.Group); // only root may; the mode is what matters
    }
    if (e == 0) e = file.Sync();
    if (e != 0) return e;
    if (!exists && file.Unnamed()) {
        if ((e = file.LinkAs(base)) == 0) return file.CloseLinked();
        if (e != EEXIST) return e;
        // Made meanwhile: replaced as the file that was there would have been.
    }
    if ((e = file.PrepareRename()) != 0) return e;
    return file.RenameOver(base);
}

void Save(const std::string& path, const std::vector<TLine>& lines) {
    std::string refused;
    if (const int e = ReplaceFile(path, JoinLines(lines), refused); e != 0) {
        if (!refused.empty())
            throw EIniFileException(
                "Unable to write to " + path + ": the link " + refused +
                    " is in a folder that others may write to and belongs to someone else",
                e);
        throw EIniFileException("Unable to write to " + path, e);
    }
}

// The line break new lines get: the file's own (its first line's), else LF.
std::string LineBreakOf(const std::vector<TLine>& lines) {
    for (const TLine& l : lines)
        if (!l.Eol.empty()) return l.Eol;
    return "\n";
}

TLine MakeLine(TLine::TKind kind, std::string text, std::string name, std::string section, std::string eol) {
    TLine l;
    l.Kind = kind;
    l.Text = std::move(text);
    l.Name = std::move(name);
    l.Section = std::move(section);
    l.Eol = std::move(eol);
    return l;
}

bool InSection(const TLine& l, std::string_view section) {
    return SameName(l.Section, section);
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

void CheckSection(std::string_view section) {
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos ||
        (!section.empty() && (section.front() == ';' || section.front() == '#')))
        throw EIniFileException("Invalid section name: " + std::string(section));
}

void CheckKey(std::string_view ident) {
    if (ident.empty() || HasLineBreak(ident) || ident.find('=') != std::string_view::npos ||
        ident.front() == '[' || ident.front() == ';' || ident.front() == '#' ||
        ident.rfind("\xEF\xBB\xBF", 0) == 0) // at the start of the file it would read as a BOM
        throw EIniFileException("Invalid key name: " + std::string(ident));
}

// The classic integer reading: optional blanks and sign, decimal digits, or hexadecimal digits
// after "$", "0x" or "x"; hexadecimal takes all 32 bits ("$FFFFFFFF" is -1).
bool ParseInteger(std::string_view s, int& out) {
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && (s.front() == '$' || s.front() == 'x' || s.front() == 'X')) {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (const char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFull) return false;
    }
    std::int64_t r;
    if (base == 16) {
        r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    } else {
        if (v > static_cast<std::uint64_t>(INT_MAX) + (negative ? 1u : 0u)) return false;
        r = static_cast<std::int64_t>(v);
    }
    if (negative) r = -r;
    if (r < INT_MIN || r > INT_MAX) return false;
    out = static_cast<int>(r);
    return true;
}

} // namespace

struct TIniFile::THeld {
    std::vector<TLine> Lines;
    std::shared_ptr<const TIniData> Parsed; // of Lines, made when first read
    bool Writable = true;                   // the file was read or is missing
    bool Exists = false;
    bool Dirty = false;
};

namespace {

// The lines a read or write starts from: the held ones, else the file's as it is now.
std::vector<TLine> LinesOf(const std::string& path, const std::shared_ptr<TIniFile::THeld>& held,
                           bool strict) {
    return held ? held->Lines : LoadLines(path, strict);
}

std::shared_ptr<const TIniData> DataOf(const std::string& path,
                                       const std::shared_ptr<TIniFile::THeld>& held) {
    if (!held) return Parse(LoadLines(path, false));
    if (!held->Parsed) held->Parsed = Parse(held->Lines);
    return held->Parsed;
}

void Store(const std::string& path, const std::shared_ptr<TIniFile::THeld>& held, std::vector<TLine> lines) {
    if (!held) {
        Save(path, lines);
        return;
    }
    held->Lines = std::move(lines);
    held->Parsed.reset();
    held->Dirty = true;
}

} // namespace

TIniFile TIniFile::Load(std::string fileName, std::size_t limit, TIniLoad& status, int& error) {
    TIniFile ini(std::move(fileName));
    ini.FHeld = std::make_shared<THeld>();
    gReads.fetch_add(1, std::memory_order_relaxed);
    std::string text;
    switch (ReadBoundedFile(ini.FFileName, limit, TFileKinds::RegularOnly, text, error)) {
    case TBoundedRead::brOk:
        status = TIniLoad::ilRead;
        ini.FHeld->Exists = true;
        ini.FHeld->Lines = SplitLines(text);
        break;
    case TBoundedRead::brMissing:
        status = TIniLoad::ilMissing;
        break;
    case TBoundedRead::brNotAllowed:
        status = TIniLoad::ilNotRegular;
        break;
    case TBoundedRead::brTooLarge:
        status = TIniLoad::ilTooLarge;
        break;
    case TBoundedRead::brFailed:
        status = TIniLoad::ilUnreadable;
        break;
    }
    ini.FHeld->Writable = status == TIniLoad::ilRead || status == TIniLoad::ilMissing;
    return ini;
}

bool TIniFile::HasFile() const {
    if (FHeld) return FHeld->Exists;
    struct stat st {};
    return ::stat(FFileName.c_str(), &st) == 0;
}

void TIniFile::Flush() {
    if (!FHeld || !FHeld->Dirty || !FHeld->Writable) return;
    Save(FFileName, FHeld->Lines); // raises, and stays dirty, when it cannot be saved
    FHeld->Dirty = false;
    FHeld->Exists = true;
}

TIniFileCounts TIniFile::Counts() noexcept {
    return {gReads.load(std::memory_order_relaxed), gWrites.load(std::memory_order_relaxed)};
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) const {
    const auto data = DataOf(FFileName, FHeld);
    const std::string s(Trim(section)), k(Trim(ident));
    const char* v = data->Ini().GetValue(s.c_str(), k.c_str(), nullptr);
    return v ? std::string(Trim(v)) : std::string(def);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) const {
    const auto data = DataOf(FFileName, FHeld);
    const std::string s(Trim(section)), k(Trim(ident));
    const char* v = data->Ini().GetValue(s.c_str(), k.c_str(), nullptr);
    int r = def;
    if (v && ParseInteger(v, r)) return r;
    return def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    // Line breaks are refused anywhere, also where trimming would remove them.
    if (HasLineBreak(section) || HasLineBreak(ident))
        throw EIniFileException("Invalid name: it contains a line break");
    const std::string s(Trim(section)), k(Trim(ident));
    CheckSection(s);
    CheckKey(k);
    if (HasLineBreak(value))
        throw EIniFileException("Invalid value for key " + k + ": it contains a line break");
    std::vector<TLine> lines = LinesOf(FFileName, FHeld, true);
    const std::string eol = LineBreakOf(lines);
    // The first such key is the one a read finds; it keeps its spelling and its place.
    for (TLine& l : lines) {
        if (l.Kind == TLine::Key && InSection(l, s) && SameName(l.Name, k)) {
            l.Text = l.Name + "=" + std::string(value);
            Store(FFileName, FHeld, std::move(lines));
            return;
        }
    }
    TLine entry = MakeLine(TLine::Key, k + "=" + std::string(value), k, s, eol);
    // A new key goes behind the last entry of the section's first block (an unnamed section's
    // block is the part before the first header).
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < lines.size() && !at; ++i) {
        if (!s.empty() && !(lines[i].Kind == TLine::Header && SameName(lines[i].Name, s))) continue;
        std::size_t pos = s.empty() ? 0 : i + 1;
        for (std::size_t j = pos; j < lines.size() && lines[j].Kind != TLine::Header; ++j)
            if (lines[j].Kind == TLine::Key || lines[j].Kind == TLine::Other) pos = j + 1;
        at = pos;
    }
    if (s.empty() && !at) at = 0;
    if (at) {
        if (*at > 0 && lines[*at - 1].Eol.empty()) lines[*at - 1].Eol = eol;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at), std::move(entry));
    } else {
        if (!lines.empty() && lines.back().Eol.empty()) lines.back().Eol = eol;
        if (!lines.empty() && lines.back().Kind != TLine::Blank)
            lines.push_back(MakeLine(TLine::Blank, "", "", "", eol));
        lines.push_back(MakeLine(TLine::Header, "[" + s + "]", s, s, eol));
        lines.push_back(std::move(entry));
    }
    Store(FFileName, FHeld, std::move(lines));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::EraseSection(std::string_view section) {
    const std::string s(Trim(section));
    std::vector<TLine> lines = LinesOf(FFileName, FHeld, true);
    // Every block of the section goes (the reader merges them); of the unnamed section, which has
    // no header, only the keys.
    const auto before = lines.size();
    std::erase_if(lines,
                  [&](const TLine& l) { return InSection(l, s) && (!s.empty() || l.Kind == TLine::Key); });
    if (lines.size() == before) return;
    Store(FFileName, FHeld, std::move(lines));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    const std::string s(Trim(section)), k(Trim(ident));
    std::vector<TLine> lines = LinesOf(FFileName, FHeld, true);
    const auto before = lines.size();
    std::erase_if(lines, [&](const TLine& l) {
        return l.Kind == TLine::Key && InSection(l, s) && SameName(l.Name, k);
    });
    if (lines.size() == before) return;
    Store(FFileName, FHeld, std::move(lines));
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    const auto data = DataOf(FFileName, FHeld);
    const std::string s(Trim(section));
    CSimpleIniA::TNamesDepend keys;
    data->Ini().GetAllKeys(s.c_str(), keys);
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    for (const auto& e : keys) {
        const bool seen = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return !CSimpleIniA::Entry::KeyOrder()(CSimpleIniA::Entry(n.c_str()), e) &&
                   !CSimpleIniA::Entry::KeyOrder()(e, CSimpleIniA::Entry(n.c_str()));
        });
        if (!seen) names.emplace_back(e.pItem);
    }
    return names;
}

std::vector<std::string> TIniFile::ReadSections() const {
    const auto data = DataOf(FFileName, FHeld);
    CSimpleIniA::TNamesDepend sections;
    data->Ini().GetAllSections(sections);
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> names;
    for (const auto& e : sections)
        names.emplace_back(e.pItem);
    return names;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return !ReadSection(section).empty();
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    const auto data = DataOf(FFileName, FHeld);
    const std::string s(Trim(section)), k(Trim(ident));
    return data->Ini().GetValue(s.c_str(), k.c_str(), nullptr) != nullptr;
}

} // namespace quarzel
