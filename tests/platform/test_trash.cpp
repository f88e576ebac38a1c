// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop trash: items arrive under a free name with their info file, missing trash
// folders are made, and a trash that cannot be written, or is a link or no folder, fails at once
// and changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "platform/Trash.h"
#include "support/RunAsNobody.h"
#include "support/TempDir.h"

using namespace quarzel;
using quarzel::testing::GiveToNobody;
using quarzel::testing::ReadAll;
using quarzel::testing::RunAsNobody;
using quarzel::testing::TTempDir;
namespace fs = std::filesystem;

namespace {

// Long enough for a loaded machine; a trash move is a few system calls. Qt's own move spun at
// full speed for good on an unwritable trash.
constexpr std::chrono::seconds kTrashLimit{60};

std::string InfoOf(const std::string& Trash, const std::string& Name) {
    return ReadAll(Trash + "/info/" + Name + ".trashinfo");
}

std::vector<std::string> Names(const std::string& Dir) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Dir, ec))
        r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

} // namespace

TEST(Trash, InfoPathIsPercentEscaped) {
    EXPECT_EQ(TrashInfoPathText("/home/u/a b/\xC3\xBC%;'.txt"), "/home/u/a%20b/%C3%BC%25%3B%27.txt");
    EXPECT_EQ(TrashInfoPathText("/A-z_0.9~/"), "/A-z_0.9~/");
}

// Files, folders and links arrive in files/ with an info file naming where they were; a second
// item of the same name gets the next free name; the missing trash folders are made private.
TEST(Trash, ItemsArriveUnderAFreeNameWithTheirInfo) {
    TTempDir tmp;
    const std::string data = tmp / "data/share"; // missing, as on a new account
    const std::string trash = data + "/Trash";
    tmp.Write("work/a b;c.txt", "file");
    tmp.Write("work/folder/inner.txt", "inner");
    tmp.Write("target/kept.txt", "target");
    ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "work/link").c_str()), 0);
    tmp.Write("other/a b;c.txt", "second");

    struct {
        std::string item, name, check;
    } cases[] = {
        {tmp / "work/a b;c.txt", "a b;c.txt", "file"},
        {tmp / "work/folder/", "folder", "inner.txt"},
        {tmp / "work/link", "link", ""},
        {tmp / "other/a b;c.txt", "a b;c.txt.2", "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const TTrashResult r = MoveToTrash(c.item, data);
        ASSERT_TRUE(r.Ok) << r.Where << ": " << r.Error;
        EXPECT_EQ(r.InTrash, trash + "/files/" + c.name);
        EXPECT_FALSE(fs::exists(fs::symlink_status(c.item)));
        const std::string info = InfoOf(trash, c.name);
        std::string where = fs::path(c.item).lexically_normal().string();
        if (where.back() == '/') where.pop_back();
        const std::string head = "[Trash Info]\nPath=" + TrashInfoPathText(where) + "\nDeletionDate=";
        ASSERT_EQ(info.substr(0, head.size()), head);
        EXPECT_TRUE(
            std::regex_match(info.substr(head.size()), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n)")))
            << info;
    }
    EXPECT_EQ(ReadAll(trash + "/files/a b;c.txt"), "file");
    EXPECT_EQ(ReadAll(trash + "/files/folder/inner.txt"), "inner");
    EXPECT_TRUE(fs::is_symlink(trash + "/files/link")) << "the link itself, not its target";
    EXPECT_EQ(ReadAll(tmp / "target/kept.txt"), "target");
    for (const char* d : {"", "/files", "/info"})
        EXPECT_EQ(fs::status(trash + d).permissions(), fs::perms::owner_all) << d;
}

// A name in files/ without its info file (left by another program) is never replaced.
TEST(Trash, AStrayItemKeepsItsName) {
    TTempDir tmp;
    const std::string data = tmp / "share";
    tmp.Write("share/Trash/files/x.txt", "stray");
    fs::create_directories(data + "/Trash/info");
    tmp.Write("work/x.txt", "new");
    const TTrashResult r = MoveToTrash(tmp / "work/x.txt", data);
    ASSERT_TRUE(r.Ok) << r.Where;
    EXPECT_EQ(ReadAll(data + "/Trash/files/x.txt"), "stray");
    EXPECT_EQ(ReadAll(data + "/Trash/files/x.txt.2"), "new");
    EXPECT_EQ(Names(data + "/Trash/info"), std::vector<std::string>{"x.txt.2.trashinfo"});
}

// What cannot be a trash or an item is refused before anything moves.
TEST(Trash, RefusedWithoutAChange) {
    TTempDir tmp;
    tmp.Write("work/stays.txt", "x");
    tmp.Write("elsewhere/keep", "k");
    tmp.Write("fileshare/Trash", "a file where the trash should be");
    fs::create_directories(tmp / "linkshare");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "linkshare/Trash");
    tmp.Write("infoshare/Trash/files/.keep", "");
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "infoshare/Trash/info");
    struct {
        const char* what;
        std::string item, data;
        int error;
        std::string where;
    } cases[] = {
        {"the trash is a file", tmp / "work/stays.txt", tmp / "fileshare", ENOTDIR, tmp / "fileshare/Trash"},
        {"the trash is a link", tmp / "work/stays.txt", tmp / "linkshare", ENOTDIR, tmp / "linkshare/Trash"},
        {"info/ is a link", tmp / "work/stays.txt", tmp / "infoshare", ENOTDIR, tmp / "infoshare/Trash/info"},
        {"no such item", tmp / "work/missing", tmp / "share", ENOENT, tmp / "work/missing"},
        {"a relative data folder", tmp / "work/stays.txt", "share", EINVAL, "share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TTrashResult r = MoveToTrash(c.item, c.data);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Error, c.error) << std::strerror(r.Error);
        EXPECT_EQ(r.Where, c.where);
        EXPECT_EQ(ReadAll(tmp / "work/stays.txt"), "x");
        EXPECT_EQ(Names(tmp / "elsewhere"), std::vector<std::string>{"keep"});
    }
}

// As an ordinary user (root writes anywhere): a trash folder that exists but cannot be written
// fails at once, within the time limit, with the folder named, and leaves item and trash as they
// were; the same user with a writable trash succeeds, so the failures are the trash's.
TEST(Trash, UnwritableTrashFailsAtOnceAndChangesNothing) {
    TTempDir tmp;
    struct {
        const char* what;
        const char* locked; // below the data folder, made read-only
        bool sub;           // files/ and info/ exist
        const char* where;
    } cases[] = {
        {"trash folder read-only, empty", "Trash", false, "Trash/files"},
        {"info/ read-only", "Trash/info", true, "Trash/info"},
        {"files/ read-only", "Trash/files", true, "Trash/files"},
        {"writable (control)", "", true, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = tmp / std::to_string(++n);
        const std::string data = base + "/share";
        fs::create_directories(data + "/Trash");
        if (c.sub) {
            fs::create_directories(data + "/Trash/files");
            fs::create_directories(data + "/Trash/info");
        }
        tmp.Write(std::to_string(n) + "/work/victim/a.txt", "a");
        ASSERT_TRUE(GiveToNobody(tmp.Str())) << "nobody cannot reach " << tmp.Str();
        if (*c.locked) fs::permissions(data + "/" + c.locked, fs::perms::owner_read | fs::perms::owner_exec);
        const auto before = Names(data + "/Trash");
        const auto beforeInfo = Names(data + "/Trash/info");

        const auto run = RunAsNobody(
            [&] {
                const TTrashResult r = MoveToTrash(base + "/work/victim", data);
                if (r.Ok) return 0;
                return r.Where == data + "/" + c.where ? r.Error : -1;
            },
            kTrashLimit);
        ASSERT_TRUE(run.Ran) << run;
        if (!*c.locked) {
            EXPECT_EQ(run.Result, 0);
            EXPECT_TRUE(fs::exists(data + "/Trash/files/victim/a.txt"));
            continue;
        }
        EXPECT_EQ(run.Result, EACCES) << "-1: another folder was named";
        EXPECT_EQ(ReadAll(base + "/work/victim/a.txt"), "a");
        EXPECT_EQ(Names(data + "/Trash"), before);
        EXPECT_EQ(Names(data + "/Trash/info"), beforeInfo);
    }
}
