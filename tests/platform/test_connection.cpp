// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/connection.h"
#include "tests/platform/settingsfiles.h"
#include "text/convert.h"
#include "text/pieces.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class Outcome { Found, NotFound, IndexError };

struct SettingsCase {
    const char* name;
    QStringList programArgs;
    std::optional<QString> shortcut; // arguments stored in the shortcut; nullopt: no shortcut file
    std::optional<QByteArray> connectFile; // nullopt: no connection file
    Outcome outcome;
    QString server;
    QString port;
    std::optional<int> portNumber; // nullopt: the port text is a conversion error
    bool connectFileRead;
};

using SettingsTable = SettingsFiles<SettingsCase>;

// A shortcut as the shell writes one for a program: with its item list and its link information.
LnkBuilder shellShortcut()
{
    LnkBuilder b;
    b.idList = true;
    b.linkInfo = true;
    return b;
}

TEST_P(SettingsTable, FindsSettings)
{
    const SettingsCase& c = GetParam();
    const platform::ConnectionPaths paths = writeFiles(c.shortcut, c.connectFile, shellShortcut());
    if (c.outcome == Outcome::IndexError) {
        EXPECT_THROW(platform::findConnectionSettings(c.programArgs, paths), text::EIndexError);
        return;
    }
    const platform::ConnectionSettings s = platform::findConnectionSettings(c.programArgs, paths);
    EXPECT_EQ(s.found, c.outcome == Outcome::Found);
    EXPECT_EQ(s.consulted.contains(paths.connectFile), c.connectFileRead);
    EXPECT_EQ(s.consulted.contains(paths.shortcut), c.programArgs.isEmpty());
    if (c.outcome != Outcome::Found)
        return;
    EXPECT_EQ(s.server.toStdString(), c.server.toStdString());
    EXPECT_EQ(s.port.toStdString(), c.port.toStdString());
    if (c.portNumber)
        EXPECT_EQ(platform::portNumber(s.port), *c.portNumber);
    else
        EXPECT_THROW(platform::portNumber(s.port), text::EConvertError);
}

const QByteArray kOtherFile("other.host\n1234\n");

INSTANTIATE_TEST_SUITE_P(Settings, SettingsTable,
    ::testing::Values(SettingsCase { "shortcut_wins_file_not_read", {}, "s=10.0.0.5 p=9200", kOtherFile, Outcome::Found,
                          "10.0.0.5", "9200", 9200, false },
        SettingsCase { "blank_after_equals_empties_server", {}, "s= myhost p=9200", QByteArray("9200\n"),
            Outcome::Found, "", "9200", 9200, true },
        SettingsCase { "shortcut_port_stays_unless_replaced", {}, "s= myhost p=9200", QByteArray("10.1.1.1\n"),
            Outcome::Found, "10.1.1.1", "9200", 9200, true },
        SettingsCase { "empty_file_is_a_conversion_error", {}, std::nullopt, QByteArray(), Outcome::Found, "", "",
            std::nullopt, true },
        SettingsCase { "server_then_port", {}, std::nullopt, QByteArray("10.0.0.5\n9200\n"), Outcome::Found, "10.0.0.5",
            "9200", 9200, true },
        SettingsCase { "port_then_server", {}, std::nullopt, QByteArray("9200\n10.0.0.5"), Outcome::Found, "10.0.0.5",
            "9200", 9200, true },
        SettingsCase { "crlf_lines", {}, std::nullopt, QByteArray("10.0.0.5\r\n9200\r\n"), Outcome::Found, "10.0.0.5",
            "9200", 9200, true },
        SettingsCase { "further_empty_last_line_empties_port", {}, std::nullopt, QByteArray("10.0.0.5\n9200\n\n"),
            Outcome::Found, "10.0.0.5", "", std::nullopt, true },
        SettingsCase { "later_server_line_wins", {}, std::nullopt, QByteArray("10.0.0.5\nvista.example.org\n9200\n"),
            Outcome::Found, "vista.example.org", "9200", 9200, true },
        SettingsCase { "byte_order_mark_dropped", {}, std::nullopt,
            QByteArray("\xEF\xBB\xBF"
                       "10.0.0.5\n9200\n"),
            Outcome::Found, "10.0.0.5", "9200", 9200, true },
        SettingsCase { "file_only_server_port_empty", {}, std::nullopt, QByteArray("10.0.0.5\n"), Outcome::Found,
            "10.0.0.5", "", std::nullopt, true },
        SettingsCase {
            "nothing_anywhere", {}, std::nullopt, std::nullopt, Outcome::NotFound, "", "", std::nullopt, true },
        SettingsCase { "unusable_shortcut_no_file", {}, "s= host p=9200", std::nullopt, Outcome::NotFound, "", "",
            std::nullopt, true },
        SettingsCase { "no_equals_is_an_index_error", {}, "host 9200", kOtherFile, Outcome::IndexError, "", "",
            std::nullopt, false },
        SettingsCase { "one_equals_is_an_index_error", {}, "s=host", kOtherFile, Outcome::IndexError, "", "",
            std::nullopt, false },
        SettingsCase { "third_equals_ends_the_port", {}, "s=host p=9200=x", std::nullopt, Outcome::Found, "host",
            "9200", 9200, false },
        SettingsCase {
            "blanks_trimmed", {}, "s=host   p=  9200  ", std::nullopt, Outcome::Found, "host", "9200", 9200, false },
        SettingsCase { "port_not_an_integer", {}, "s=host p=92x0", std::nullopt, Outcome::Found, "host", "92x0",
            std::nullopt, false },
        SettingsCase { "port_out_of_range", {}, "s=host p=70000", std::nullopt, Outcome::Found, "host", "70000",
            std::nullopt, false },
        SettingsCase { "port_zero", {}, "s=host p=0", std::nullopt, Outcome::Found, "host", "0", std::nullopt, false },
        SettingsCase { "command_line_beats_shortcut", { "s=cmd.host", "p=7000" }, "s=10.0.0.5 p=9200", kOtherFile,
            Outcome::Found, "cmd.host", "7000", 7000, false },
        SettingsCase { "command_line_partial_then_file", { "s=cmd.host", "p=" }, "s=10.0.0.5 p=9200",
            QByteArray("9300\n"), Outcome::Found, "cmd.host", "9300", 9300, true },
        SettingsCase { "command_line_without_equals", { "--verbose" }, "s=10.0.0.5 p=9200", std::nullopt,
            Outcome::IndexError, "", "", std::nullopt, false }),
    [](const ::testing::TestParamInfo<SettingsCase>& row) { return std::string(row.param.name); });

TEST(ConnectionSettings, FolderNamedLikeTheConnectionFileIsNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("connect.txt")));
    const platform::ConnectionPaths paths { dir.filePath(QStringLiteral("none.lnk")),
        dir.filePath(QStringLiteral("connect.txt")) };
    const platform::ConnectionSettings s = platform::findConnectionSettings({}, paths);
    EXPECT_FALSE(s.found);
    EXPECT_EQ(s.consulted, (QStringList { paths.shortcut, paths.connectFile }));
}

TEST(ConnectionSettings, UnreadableConnectionFileIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("connect.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("10.0.0.5\n9200\n");
    f.close();
    ASSERT_TRUE(f.setPermissions(QFileDevice::WriteOwner));
    if (f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this user reads files without read permission";
    const platform::ConnectionPaths paths { dir.filePath(QStringLiteral("none.lnk")), path };
    EXPECT_THROW(platform::findConnectionSettings({}, paths), std::runtime_error);
}

#ifndef Q_OS_WIN
TEST(ConnectionPaths, FollowXdgAndOverrides)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/clerk"));
    platform::ConnectionPaths p = platform::connectionPaths(env);
    EXPECT_EQ(p.shortcut, QStringLiteral("/home/clerk/.config/zelreg/ZEL_Proj1.lnk"));
    EXPECT_EQ(p.connectFile, QStringLiteral("/home/clerk/.config/zelreg/connect.txt"));

    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/etc/xdg-clerk"));
    p = platform::connectionPaths(env);
    EXPECT_EQ(p.shortcut, QStringLiteral("/etc/xdg-clerk/zelreg/ZEL_Proj1.lnk"));
    EXPECT_EQ(p.connectFile, QStringLiteral("/etc/xdg-clerk/zelreg/connect.txt"));

    env.insert(QStringLiteral("ZELREG_SHORTCUT"), QStringLiteral("/srv/site.lnk"));
    env.insert(QStringLiteral("ZELREG_CONNECT_FILE"), QStringLiteral("/srv/connect.txt"));
    p = platform::connectionPaths(env);
    EXPECT_EQ(p.shortcut, QStringLiteral("/srv/site.lnk"));
    EXPECT_EQ(p.connectFile, QStringLiteral("/srv/connect.txt"));
}

TEST(ConnectionPaths, OverridesReachTheFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("site-connect.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("vista.example.org\n19200\n");
    f.close();
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("empty-config")));
    env.insert(QStringLiteral("ZELREG_CONNECT_FILE"), f.fileName());
    const platform::ConnectionSettings s = platform::findConnectionSettings({}, platform::connectionPaths(env));
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.server, QStringLiteral("vista.example.org"));
    EXPECT_EQ(platform::portNumber(s.port), 19200);
    EXPECT_EQ(
        s.consulted, (QStringList { dir.filePath(QStringLiteral("empty-config/zelreg/ZEL_Proj1.lnk")), f.fileName() }));
}

TEST(ConnectionSettings, MissingMessageNamesWhatWasConsulted)
{
    platform::ConnectionSettings s;
    s.consulted = QStringList { QStringLiteral("/x/ZEL_Proj1.lnk"), QStringLiteral("/x/connect.txt") };
    EXPECT_EQ(platform::missingSettingsMessage(s).toStdString(),
        "I could not find the shortcut /x/ZEL_Proj1.lnk or /x/connect.txt;\nApplication not started.");

    s.fromCommandLine = true;
    s.consulted = QStringList { QStringLiteral("/x/connect.txt") };
    EXPECT_EQ(platform::missingSettingsMessage(s).toStdString(),
        "I could not find usable s= p= arguments or /x/connect.txt;\nApplication not started.");
}
#endif

} // namespace
