// SPDX-License-Identifier: GPL-3.0-or-later
// Choice of language and place of the language configuration file, and real lookups through
// the compiled German catalogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "env/LangUtils.h"
#include "env/ProgramInfo.h"
#include "env/Translate.h"
#include "EnvFixture.h"

using namespace quarzel;
using quarzel::test::TEnvFixture;

namespace {

// Replaces {tmp}, {appdata}, {prog} and {cwd} in a case's texts.
std::string Fill(std::string s, const std::string& tmp) {
    const std::pair<std::string, std::string> marks[] = {
        {"{appdata}", tmp + "/cfg"}, {"{tmp}", tmp}, {"{prog}", ProgramFolder()}, {"{cwd}", tmp + "/work"}};
    for (const auto& [mark, value] : marks)
        for (std::size_t at; (at = s.find(mark)) != std::string::npos;)
            s.replace(at, mark.size(), value);
    return s;
}

class LanguageSetting : public TEnvFixture {
  protected:
    void SetUp() override {
        TEnvFixture::SetUp();
        Set("XDG_CONFIG_HOME", Tmp + "/cfg");
        MakeDir(Tmp + "/work");
        ASSERT_EQ(::chdir((Tmp + "/work").c_str()), 0);
        // One configuration file in each place a case may end up in, each naming its own language.
        const std::pair<const char*, const char*> files[] = {
            {"{appdata}/quarzel.cfg", "[Language]\nLangID=deutsch\n"},
            {"{tmp}/conf/quarzel.cfg", "[language]\nlangid=fr\n"},
            {"{tmp}/abs/quarzel.cfg", "[Language]\nLangID=nl\n"},
            {"{tmp}/abs/x.cfg", "[Language]\nLangID=sv\n"},
            {"{appdata}/sub/quarzel.cfg", "[Language]\nLangID=da\n"},
            {"{cwd}/rel/quarzel.cfg", "[Language]\nLangID=cs\n"},
            {"{tmp}/odd/quarzel.cfg", "[LANGUAGE]\n  LANGID  =  DE_at  \n"},
            {"{tmp}/empty/quarzel.cfg", "[Language]\nOther=fr\n"},
        };
        for (const auto& [path, text] : files)
            Put(Fill(path, Tmp), text);
    }
};

TEST_F(LanguageSetting, CommandLinesMoveTheFileAndChooseTheLanguage) {
    struct Case {
        std::vector<std::string> args;
        const char* code; // expected result
        const char* file; // expected LanguageConfigFile
    };
    const std::vector<Case> cases = {
        {{}, "de", "{appdata}/quarzel.cfg"}, // "deutsch" gives "de"
        {{"file.txt", "@options.txt", "lang:fr"}, "de", "{appdata}/quarzel.cfg"},
        // Places of the file.
        {{"-portable"}, "", "{prog}quarzel.cfg"},
        {{"-p"}, "", "{prog}quarzel.cfg"},
        {{"-PORT"}, "", "{prog}quarzel.cfg"},
        {{"--portable"}, "", "{prog}quarzel.cfg"},
        {{"-"}, "", "{prog}quarzel.cfg"},                 // an empty name matches every keyword
        {{"-portable:x"}, "de", "{appdata}/quarzel.cfg"}, // a plain keyword written with a value
        {{"-ini:{tmp}/conf/"}, "fr", "{tmp}/conf/quarzel.cfg"},
        {{"-portable", "-ini:{tmp}/conf/"}, "fr", "{tmp}/conf/quarzel.cfg"},
        {{"-ini:{tmp}/conf/", "-portable"}, "fr", "{tmp}/conf/quarzel.cfg"},
        {{"-ini:{tmp}/abs/x.ini"}, "nl", "{tmp}/abs/quarzel.cfg"},
        {{"-ini:{tmp}/abs/x.ini", "-portable"}, "sv", "{tmp}/abs/x.cfg"},
        {{"-ini:bare.ini"}, "de", "{appdata}/quarzel.cfg"},
        {{"-portable", "-ini:bare.ini"}, "", "{prog}bare.cfg"},
        {{"-i=bare"}, "de", "{appdata}/quarzel.cfg"},
        {{"-ini:%appdata%/sub/x.ini"}, "da", "{appdata}/sub/quarzel.cfg"},
        {{"-INI:%APPDATA%/sub/"}, "da", "{appdata}/sub/quarzel.cfg"},
        {{"-ini:rel/x.ini"}, "cs", "{cwd}/rel/quarzel.cfg"},
        {{"-ini:rel/"}, "cs", "rel/quarzel.cfg"}, // a folder is taken as written
        {{"-ini:./rel/../rel/x.ini"}, "cs", "{cwd}/rel/quarzel.cfg"},
        {{"-portable", "-ini:rel/x.ini"}, "", "{prog}rel/x.cfg"},
        {{"-ini:{tmp}/abs/", "-ini:{tmp}/conf/"}, "fr", "{tmp}/conf/quarzel.cfg"},
        {{"-ini:{tmp}/odd/"}, "DE", "{tmp}/odd/quarzel.cfg"}, // names ignore case, the value keeps it
        {{"-ini:{tmp}/empty/"}, "", "{tmp}/empty/quarzel.cfg"},
        {{"-ini:{tmp}/missing/"}, "", "{tmp}/missing/quarzel.cfg"},
        {{"-ini:"}, "de", "{appdata}/quarzel.cfg"},
        // The language option, which keeps the file from being read.
        {{"-lang:pt_BR"}, "pt", "{appdata}/quarzel.cfg"},
        {{"-LANG:de"}, "de", "{appdata}/quarzel.cfg"},
        {{"-l:it"}, "it", "{appdata}/quarzel.cfg"},
        {{"-LAN=es"}, "es", "{appdata}/quarzel.cfg"},
        {{"--lang:sv"}, "sv", "{appdata}/quarzel.cfg"},
        {{"-:fi"}, "fi", "{appdata}/quarzel.cfg"},
        {{"-lang:DE"}, "DE", "{appdata}/quarzel.cfg"},
        {{"-lang:x"}, "x", "{appdata}/quarzel.cfg"},
        {{"-lang:fr", "-lang:it"}, "it", "{appdata}/quarzel.cfg"},
        {{"-lang:"}, "de", "{appdata}/quarzel.cfg"}, // nothing behind the colon: the file is read
        {{"-lang"}, "de", "{appdata}/quarzel.cfg"},  // no value: no valued keyword matches
        {{"-language:fr"}, "de", "{appdata}/quarzel.cfg"},
        {{"-lang:es", "-ini:{tmp}/conf/"}, "es", "{tmp}/conf/quarzel.cfg"},
        // Linux rules: "/" begins a path, "--" ends the options.
        {{"/lang:fr"}, "de", "{appdata}/quarzel.cfg"},
        {{"/portable"}, "de", "{appdata}/quarzel.cfg"},
        {{"--", "-lang:fr", "-portable"}, "de", "{appdata}/quarzel.cfg"},
        {{"-lang:nl", "--", "-lang:fr"}, "nl", "{appdata}/quarzel.cfg"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string shown;
        for (const auto& a : c.args) {
            args.push_back(Fill(a, Tmp));
            shown += "[" + a + "] ";
        }
        SCOPED_TRACE(shown);
        LanguageConfigFile = Fill("{appdata}/quarzel.cfg", Tmp);
        EXPECT_EQ(ReadLanguageSetting(args), c.code);
        EXPECT_EQ(LanguageConfigFile, Fill(c.file, Tmp));
    }
}

TEST_F(LanguageSetting, InitTranslationPlacesTheFileAndRegistersDomainsOnce) {
    struct Case {
        const char* folder;
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", "{appdata}/quarzel.cfg"},
        {"sub", "", "{appdata}/sub/quarzel.cfg"},
        {"sub/", "lang.ini", "{appdata}/sub/lang.ini"},
        {"{tmp}/abs", "", "{tmp}/abs/quarzel.cfg"},
        {"{tmp}/abs/", "x.cfg", "{tmp}/abs/x.cfg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.file);
        InitTranslation(Fill(c.folder, Tmp), c.file, {"tervol10", "units"}, {"-lang:en"});
        EXPECT_EQ(LanguageConfigFile, Fill(c.expected, Tmp));
    }
    EXPECT_EQ(ResourceDomains(), (std::vector<std::string>{"default", "tervol10", "units"}));
}

TEST_F(LanguageSetting, SelectLanguageFallsBackToTheSystemLanguage) {
    struct Case {
        std::vector<std::string> args;
        const char* lang;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"-ini:{tmp}/empty/"}, "de_AT.UTF-8", "de"}, // no code in the file
        {{"-ini:{tmp}/empty/"}, "ja_JP.UTF-8", ""},   // outside the table
        {{"-ini:{tmp}/conf/"}, "de_DE.UTF-8", "fr"},  // the file wins
        {{"-lang:pt_BR"}, "de_DE.UTF-8", "pt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Set("LANG", c.lang);
        std::vector<std::string> args;
        for (const auto& a : c.args)
            args.push_back(Fill(a, Tmp));
        LanguageConfigFile = Fill("{appdata}/quarzel.cfg", Tmp);
        EXPECT_EQ(SelectLanguage(args), c.expected);
    }
}

// A language file that is not a regular file (a FIFO nobody writes to would hold up the start
// for good) or is larger than 4 MiB is not read: one warning, and the language of the system.
TEST_F(LanguageSetting, ALanguageFileThatIsNotReadIsSaidOnce) {
    const std::string dir = Tmp + "/lang";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo.cfg").c_str(), 0600), 0);
    std::ofstream(dir + "/large.cfg") << "[Language]\nLangID=de\n" << std::string(4 << 20, ';') << "\n";
    std::ofstream(dir + "/fine.cfg") << "[Language]\nLangID=fr\n";
    struct Case {
        const char* file;
        const char* code;
        const char* warning; // "" for none
    } cases[] = {
        {"fifo.cfg", "", "the language file is not a regular file and is not read:"},
        {"large.cfg", "", "the language file is larger than 4 MiB and is not read:"},
        {"fine.cfg", "fr", ""},
    };
    Set("LANG", "ja_JP.UTF-8"); // outside the table: no code from the system
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Set("LANGUAGE", ""); // as the English start of the case before left it
        ::testing::internal::CaptureStderr();
        InitTranslation(dir, c.file, {}, {});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(SelectLanguage({}), c.code);
        if (*c.warning)
            EXPECT_EQ(err, std::string(program_invocation_short_name) + ": " + c.warning + " " + dir + "/" +
                               c.file + "\n");
        else
            EXPECT_EQ(err, "");
        InitTranslation(dir, c.file, {}, {"-lang:en"}); // back to English for the tests that follow
    }
}

using SystemLanguage = TEnvFixture;

TEST_F(SystemLanguage, LocaleNamesMapThroughTheTableOf27Languages) {
    const char* known[] = {"bg", "cs", "da", "de", "el", "en", "es", "fi", "fr", "hu", "it", "nl", "no", "pl",
                           "pt", "ro", "ru", "hr", "sk", "sq", "sv", "tr", "uk", "sl", "et", "lv", "lt"};
    for (const char* code : known) {
        SCOPED_TRACE(code);
        EXPECT_EQ(LanguageCodeOfLocale(std::string(code) + "_XX.UTF-8"), code);
    }
    struct Case {
        const char* locale;
        const char* code;
    };
    const Case cases[] = {
        {"de", "de"},
        {"de_DE", "de"},
        {"DE_de.utf8", "de"},
        {"de@euro", "de"},
        {"pt_BR.UTF-8", "pt"},
        {"nb_NO.UTF-8", "no"},
        {"nn_NO", "no"},
        {"sr_RS@latin", "hr"},
        {"bs_BA", "hr"},
        {"ja_JP.UTF-8", ""},
        {"zh_CN", ""},
        {"ca_ES", ""},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
        {"deu", ""},
        {"en-US", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LanguageCodeOfLocale(c.locale), c.code);
    }
}

TEST_F(SystemLanguage, TheFirstSetVariableDecides) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* code;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr"},
        {nullptr, "it_IT", "fr_FR", "de_DE", "it"},
        {"sv:de", "it_IT", "fr_FR", "de_DE", "sv"},
        {":nl:de", nullptr, nullptr, nullptr, "nl"},
        {"", "", "", "pl_PL", "pl"},                 // empty counts as unset
        {nullptr, "C", nullptr, "de_DE.UTF-8", ""},  // C decides: English
        {"ja", nullptr, nullptr, "de_DE.UTF-8", ""}, // the first entry counts even outside the table
        {":", nullptr, nullptr, "ru_RU", "ru"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language ? c.language : "-") + "/" + (c.lcAll ? c.lcAll : "-") + "/" +
                     (c.lcMessages ? c.lcMessages : "-") + "/" + (c.lang ? c.lang : "-"));
        const std::pair<const char*, const char*> vars[] = {
            {"LANGUAGE", c.language}, {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [name, value] : vars) {
            if (value)
                Set(name, value);
            else
                Unset(name);
        }
        EXPECT_EQ(SystemLanguageCode(), c.code);
    }
}

// Real lookups through the catalogs built beside the test program.
class Lookups : public TEnvFixture {
  protected:
    void SetUp() override {
        TEnvFixture::SetUp();
        Set("XDG_CONFIG_HOME", Tmp + "/cfg");
        Set("LANG", "C"); // the user's environment says nothing about German
        std::setlocale(LC_ALL, "");
    }
    void TearDown() override {
        UseLanguage("en");
        TEnvFixture::TearDown();
    }
};

TEST_F(Lookups, GermanFromTheCommandLineInTheCLocale) {
    ASSERT_EQ(std::string(std::setlocale(LC_MESSAGES, nullptr)), "C");
    InitTranslation("", "", {"tervol10", "units"}, {"-lang:de"});
    EXPECT_EQ(CurrentLanguage(), "de");
    EXPECT_EQ(quarzel::gettext("Start processing"), "Verarbeitung starten");
    EXPECT_EQ(quarzel::gettext(" file(s) decrypted ("), " Datei(en) entschlüsselt (");
    EXPECT_EQ(quarzel::dgettext("dialogs", "Passwords do not match!"),
              "Die Kennwortangaben stimmen nicht überein!");
    EXPECT_EQ(quarzel::dgettext("units", "Path too long"), "Pfad zu lang");
    EXPECT_EQ(quarzel::dgettext("", "Quit program"), "Programm beenden");
    EXPECT_EQ(quarzel::dgettext("dialogs", "Quit program"), "Quit program"); // each domain has its own texts
    // Resource texts come from whichever of the three domains has them.
    EXPECT_EQ(ResourceText("Encrypt files"), "Dateien verschlüsseln");             // default
    EXPECT_EQ(ResourceText("Warning"), "Warnung");                                 // tervol10
    EXPECT_EQ(ResourceText("File not found"), "Datei nicht gefunden");             // units
    EXPECT_EQ(ResourceText("Passwords do not match!"), "Passwords do not match!"); // dialogs is not searched
    // Line breaks: the catalogs hold "\n"; a text written with CR LF keeps CR LF.
    EXPECT_EQ(quarzel::dgettext("dialogs", "Directory not found:\n%s!"), "Verzeichnis nicht gefunden:\n%s!");
    EXPECT_EQ(quarzel::dgettext("dialogs", "Could not create directory:\r\n%s!"),
              "Verzeichnis:\r\n%s\r\nkonnte nicht erstellt werden!");
    // Unknown texts and the empty text (which would find the catalog header) stay as they are.
    EXPECT_EQ(quarzel::gettext("Not in any catalog"), "Not in any catalog");
    EXPECT_EQ(quarzel::gettext(""), "");
    EXPECT_EQ(quarzel::dgettext("dialogs", ""), "");
}

TEST_F(Lookups, EnglishForOtherLanguagesAndGermanFromTheSystemOrTheFile) {
    struct Case {
        std::vector<std::string> args;
        const char* lang;
        const char* cfg;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {{"-lang:en"}, "C", nullptr, "Start processing"},
        {{"-lang:ja"}, "de_DE.UTF-8", nullptr, "Start processing"},
        {{}, "ja_JP.UTF-8", nullptr, "Start processing"},     // outside the table: English
        {{"-lang:DE"}, "C", nullptr, "Verarbeitung starten"}, // letter case of the code
        {{}, "de_DE.UTF-8", nullptr, "Verarbeitung starten"}, // a locale that is not installed
        {{}, "C", "[Language]\nLangID=deutsch\n", "Verarbeitung starten"},
        {{"-lang:en"}, "C", "[Language]\nLangID=de\n", "Start processing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + (c.args.empty() ? "" : " " + c.args[0]));
        Set("LANG", c.lang);
        std::setlocale(LC_ALL, "");
        if (c.cfg)
            Put(Tmp + "/cfg/quarzel.cfg", c.cfg);
        else
            std::remove((Tmp + "/cfg/quarzel.cfg").c_str());
        InitTranslation("", "", {"tervol10", "units"}, c.args);
        EXPECT_EQ(quarzel::gettext("Start processing"), c.expected);
        EXPECT_EQ(ResourceText("Format error: ") == "Format-Fehler: ",
                  std::string(c.expected) != "Start processing");
    }
}

TEST_F(Lookups, EmptyCodeTakesLangAndTheUsersLanguageListIsOverridden) {
    struct Case {
        const char* lang;
        const char* expected;
        const char* current;
    };
    const Case cases[] = {
        {"de_AT.UTF-8", "Ende", "de_AT"},
        {"ja_JP.UTF-8", "Quit", "ja_JP"},
        {"C", "Quit", ""},
        {"", "Quit", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        Set("LANG", c.lang);
        UseLanguage("");
        EXPECT_EQ(quarzel::gettext("Quit"), c.expected);
        EXPECT_EQ(CurrentLanguage(), c.current);
    }
    // A code that is no locale name cannot steer the catalog path out of the catalog folder.
    for (const char* code : {"..", "./", "/", "de:..", "../de", "d/"}) {
        SCOPED_TRACE(code);
        UseLanguage(code);
        EXPECT_EQ(CurrentLanguage(), "");
        EXPECT_EQ(std::string(std::getenv("LANGUAGE")), "C");
    }
    // A language list in the user's environment does not outvote the program's choice.
    Set("LANGUAGE", "de:fr");
    InitTranslation("", "", {"tervol10", "units"}, {"-lang:en"});
    EXPECT_EQ(quarzel::gettext("Quit"), "Quit");
}

TEST_F(Lookups, ReapplyRestoresGermanAfterTheLocaleIsResetFromTheEnvironment) {
    UseLanguage("de");
    ASSERT_EQ(quarzel::gettext("Quit"), "Ende");
    std::setlocale(LC_ALL, ""); // what the window toolkit's start-up does
    EXPECT_EQ(quarzel::gettext("Quit"), "Quit") << "glibc ignores LANGUAGE in the C locale";
    ReapplyLanguage();
    EXPECT_EQ(quarzel::gettext("Quit"), "Ende");
}

using CatalogPlace = TEnvFixture;

TEST_F(CatalogPlace, BesideTheProgramFirstThenTheInstalledShareFolder) {
    const std::string prefix = Tmp + "/prefix";
    MakeDir(prefix + "/bin");
    EXPECT_EQ(CatalogFolder(prefix + "/bin/"), prefix + "/bin/locale"); // neither exists
    MakeDir(prefix + "/share/quarzel/locale/de/LC_MESSAGES");
    char* real = ::realpath((prefix + "/share/quarzel/locale").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(CatalogFolder(prefix + "/bin/"), real);
    std::free(real);
    MakeDir(prefix + "/bin/locale");
    EXPECT_EQ(CatalogFolder(prefix + "/bin/"), prefix + "/bin/locale");
    EXPECT_EQ(CatalogFolder(), ProgramFolder() + "locale"); // the test's own catalogs
}

TEST_F(CatalogPlace, AnInstalledCopyOfTheProgramFindsTheSharedCatalogs) {
    // prefix/bin/<program> with prefix/share/quarzel/locale, as the install step lays it out; the
    // copy runs the German lookup test, which can pass only through the shared catalogs.
    const std::string prefix = Tmp + "/prefix";
    const std::string shared = prefix + "/share/quarzel/locale/de/LC_MESSAGES";
    MakeDir(prefix + "/bin");
    MakeDir(shared);
    const std::string copy = prefix + "/bin/quarzel-test-copy";
    ASSERT_EQ(std::system(("cp '" + ProgramFile() + "' '" + copy + "'").c_str()), 0);
    // The copy runs its one test whole, also when this process is one shard of a sharded run.
    const std::string run = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX '" + copy +
                            "' --gtest_filter=Lookups.GermanFromTheCommandLineInTheCLocale > '" + Tmp +
                            "/out.txt' 2>&1";
    EXPECT_NE(std::system(run.c_str()), 0) << "German without any catalog";
    ASSERT_EQ(
        std::system(("cp '" + ProgramFolder() + "locale/de/LC_MESSAGES/'*.mo '" + shared + "/'").c_str()), 0);
    EXPECT_EQ(std::system(run.c_str()), 0) << "see " << Tmp << "/out.txt";
}

} // namespace
