// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "platform/connection.h"
#include "tests/platform/settingsfiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace {

struct OptionsCase {
    const char* name;
    QStringList programArgs;
    std::optional<QString> shortcut;
    std::optional<QByteArray> connectFile;
    QString server;
    QString port;
    bool tls;
    QString caFile;
    int idleSeconds;
};

using OptionsTable = SettingsFiles<OptionsCase>;

TEST_P(OptionsTable, TakesOptionsBesideServerAndPort)
{
    const OptionsCase& c = GetParam();
    const platform::ConnectionSettings s
        = platform::findConnectionSettings(c.programArgs, writeFiles(c.shortcut, c.connectFile));
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.server.toStdString(), c.server.toStdString());
    EXPECT_EQ(s.port.toStdString(), c.port.toStdString());
    EXPECT_EQ(s.options.tls, c.tls);
    EXPECT_EQ(s.options.caFile.toStdString(), c.caFile.toStdString());
    EXPECT_EQ(s.options.idleSeconds, c.idleSeconds);
}

INSTANTIATE_TEST_SUITE_P(Options, OptionsTable,
    ::testing::Values(OptionsCase { "plain_by_default", {}, "s=vista.example.org p=9200", std::nullopt,
                          "vista.example.org", "9200", false, "", 0 },
        OptionsCase { "tls_after_port", {}, "s=vista.example.org p=9200 tls", std::nullopt, "vista.example.org", "9200",
            true, "", 0 },
        OptionsCase { "tls_first_any_case", {}, "TLS s=vista.example.org p=9200", std::nullopt, "vista.example.org",
            "9200", true, "", 0 },
        OptionsCase { "quoted_ca_file_with_blanks_and_idle", {},
            "s=vista.example.org p=9200 tlsca=\"/etc/My CA/site.pem\" idle=600", std::nullopt, "vista.example.org",
            "9200", true, "/etc/My CA/site.pem", 600 },
        OptionsCase { "server_named_like_an_option", {}, "s=tls.example.org p=9200", std::nullopt, "tls.example.org",
            "9200", false, "", 0 },
        OptionsCase { "blank_after_equals_still_empties_server", {}, "s= myhost p=9200 tls", QByteArray("10.1.1.1\n"),
            "10.1.1.1", "9200", true, "", 0 },
        OptionsCase { "command_line_path_needs_no_quotes",
            { "s=cmd.host", "p=7000", "tlsca=/etc/site ca/ca.pem", "idle=90" }, "s=10.0.0.5 p=9200", std::nullopt,
            "cmd.host", "7000", true, "/etc/site ca/ca.pem", 90 },
        OptionsCase { "options_alone_on_command_line_leave_the_shortcut", { "tls" }, "s=10.0.0.5 p=9200", std::nullopt,
            "10.0.0.5", "9200", true, "", 0 },
        OptionsCase { "shortcut_of_options_alone_leaves_it_to_the_file", {}, "tls idle=30",
            QByteArray("vista.example.org\n9200\n"), "vista.example.org", "9200", true, "", 30 },
        OptionsCase { "file_lines_before_the_dot_rule", {}, std::nullopt,
            QByteArray("vista.example.org\r\ntls\r\ntlsca=/etc/ssl/site-ca.pem\r\n9200\r\nidle=300\r\n"),
            "vista.example.org", "9200", true, "/etc/ssl/site-ca.pem", 300 },
        OptionsCase { "file_adds_to_shortcut_options", {}, "s= host p=9200 idle=60", QByteArray("10.2.2.2\ntls\n"),
            "10.2.2.2", "9200", true, "", 60 }),
    [](const ::testing::TestParamInfo<OptionsCase>& row) { return std::string(row.param.name); });

TEST(ConnectionOptions, UnusableValuesAreRefusedByName)
{
    const struct {
        QString word;
        const char* says;
    } cases[] = {
        { QStringLiteral("idle=abc"), "idle=abc is not a number of seconds" },
        { QStringLiteral("idle=0"), "idle=0 is not a number of seconds" },
        { QStringLiteral("idle=86401"), "from 1 to 86400" },
        { QStringLiteral("tlsca="), "tlsca= needs the path" },
    };
    for (const auto& c : cases) {
        platform::ConnectionOptions options;
        try {
            platform::takeOptionWords(QStringLiteral("s=h p=1 ") + c.word, options);
            ADD_FAILURE() << c.word.toStdString() << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        EXPECT_THROW(platform::takeOptionLine(c.word, options), std::runtime_error) << c.word.toStdString();
    }
}

TEST(ConnectionOptions, RestOfTheTextIsUntouched)
{
    platform::ConnectionOptions options;
    EXPECT_EQ(platform::takeOptionWords(QStringLiteral("s=host   p=  9200  tls"), options).toStdString(),
        std::string("s=host   p=  9200  "));
    EXPECT_TRUE(options.tls);
    // Not option words: a port line, a "tls=" form, a longer word.
    for (const char* line : { "9200", "tls=yes", "tlsx", "idles=5" })
        EXPECT_FALSE(platform::takeOptionLine(QString::fromLatin1(line), options)) << line;
}

} // namespace
