// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop integration: what "cmake --install" puts in place for menus, icons and file managers,
// and that the pieces name each other consistently.
#include <fstream>
#include <sstream>

#include "MainFormSupport.h"

namespace quarzel::test {
namespace {

// The keys of the [Desktop Entry] group.
std::map<std::string, std::string> DesktopEntry(const std::string& Path) {
    std::ifstream in(Path);
    std::map<std::string, std::string> keys;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
        const auto eq = line.find('=');
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(DesktopIntegration, InstallPutsEntryIconAndMimeTypeInPlace) {
    TTempDir prefix;
    const std::string cmd = "cmake --install '" + std::string(QUARZEL_BINARY_DIR) +
                            "' --component desktop --prefix '" + prefix.Str() + "' > '" +
                            (prefix / "install.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadAll(prefix / "install.log");

    const std::string share = prefix / "share";
    for (const char* f : {"applications/quarzel.desktop", "icons/hicolor/scalable/apps/quarzel.svg",
                          "icons/hicolor/scalable/mimetypes/application-x-quarzel-container.svg",
                          "mime/packages/quarzel.xml"})
        EXPECT_TRUE(std::filesystem::is_regular_file(share + "/" + f)) << f;

    auto entry = DesktopEntry(share + "/applications/quarzel.desktop");
    EXPECT_EQ(entry["Type"], "Application");
    // %F: the file manager passes the chosen containers as paths, which the window takes as files;
    // after "--", so that a name like "-password:x" or "@list" is a file and nothing else.
    EXPECT_EQ(entry["Exec"], "quarzel -- %F");
    EXPECT_EQ(entry["Icon"], "quarzel");
    EXPECT_EQ(entry["MimeType"], "application/x-quarzel-container;");
    EXPECT_EQ(entry["Terminal"], "false");

    const std::string mime = ReadAll(share + "/mime/packages/quarzel.xml");
    EXPECT_NE(mime.find("type=\"application/x-quarzel-container\""), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.cry\"/>"), std::string::npos);
    // The install also refreshed the MIME cache of the prefix where the tool exists.
    if (std::system("command -v update-mime-database > /dev/null 2>&1") == 0) {
        EXPECT_NE(ReadAll(share + "/mime/globs2").find("application/x-quarzel-container:*.cry"),
                  std::string::npos);
    }
}

} // namespace
} // namespace quarzel::test
