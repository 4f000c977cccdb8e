// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "lnkbuilder.h"
#include "platform/shelllink.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct LinkCase {
    const char* name;
    std::function<void(LnkBuilder&)> setup;
    QString expected;
};

class LinkTable : public ::testing::TestWithParam<LinkCase> { };

TEST_P(LinkTable, ReadsArguments)
{
    LnkBuilder b;
    GetParam().setup(b);
    EXPECT_EQ(platform::shortcutArgsFromBytes(b.build()).toStdU16String(), GetParam().expected.toStdU16String());
}

const QString kArgs = QStringLiteral("s=10.0.0.5 p=9200");

void everyString(LnkBuilder& b)
{
    b.name = QStringLiteral("ZEL registration");
    b.relativePath = QStringLiteral("..\\..\\Program Files\\Zelworks\\ZEL_Proj1.exe");
    b.workingDir = QStringLiteral("C:\\Program Files\\Zelworks");
    b.arguments = kArgs;
    b.iconLocation = QStringLiteral("%SystemRoot%\\system32\\SHELL32.dll");
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTable,
    ::testing::Values(LinkCase { "unicode_arguments_only", [](LnkBuilder& b) { b.arguments = kArgs; }, kArgs },
        LinkCase { "ansi_arguments_only",
            [](LnkBuilder& b) {
                b.unicode = false;
                b.arguments = kArgs;
            },
            kArgs },
        LinkCase { "unicode_every_string_with_id_list_and_link_info",
            [](LnkBuilder& b) {
                everyString(b);
                b.idList = true;
                b.linkInfo = true;
            },
            kArgs },
        LinkCase { "ansi_every_string_with_id_list_and_link_info",
            [](LnkBuilder& b) {
                everyString(b);
                b.unicode = false;
                b.idList = true;
                b.linkInfo = true;
            },
            kArgs },
        LinkCase { "strings_before_arguments_are_skipped",
            [](LnkBuilder& b) {
                b.name = QStringLiteral("p=1 s=wrong");
                b.workingDir = QStringLiteral("s=wrong.too p=2");
                b.arguments = kArgs;
            },
            kArgs },
        LinkCase { "unicode_beyond_latin1",
            [](LnkBuilder& b) { b.arguments = QString::fromUtf8("s=h\xC3\xB6st.\xE6\x9C\x8D p=9200"); },
            QString::fromUtf8("s=h\xC3\xB6st.\xE6\x9C\x8D p=9200") },
        LinkCase { "ansi_is_windows_1252",
            [](LnkBuilder& b) {
                b.unicode = false;
                b.rawArguments = QByteArray("s=\x80\xE9\x9F p=1");
            },
            QString::fromUtf8("s=\xE2\x82\xAC\xC3\xA9\xC5\xB8 p=1") },
        LinkCase { "no_arguments_flag", [](LnkBuilder& b) { b.name = QStringLiteral("s=x p=1"); }, QString() },
        LinkCase { "empty_arguments", [](LnkBuilder& b) { b.arguments = QString(); }, QString() },
        LinkCase { "cut_to_259", [](LnkBuilder& b) { b.arguments = QString(300, u'x'); }, QString(259, u'x') },
        LinkCase { "exactly_259_kept", [](LnkBuilder& b) { b.arguments = QString(259, u'y'); }, QString(259, u'y') },
        LinkCase { "cut_never_splits_a_surrogate_pair",
            [](LnkBuilder& b) { b.arguments = QString(258, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail"; },
            QString(258, u'x') },
        LinkCase { "nul_ends_the_text",
            [](LnkBuilder& b) { b.arguments = QStringLiteral("s=a p=1") + QChar(0) + QStringLiteral("junk"); },
            QStringLiteral("s=a p=1") },
        LinkCase { "no_extra_data_needed",
            [](LnkBuilder& b) {
                b.arguments = kArgs;
                b.extraData = false;
            },
            kArgs },
        LinkCase { "wrong_header_size",
            [](LnkBuilder& b) {
                b.arguments = kArgs;
                b.headerSize = 0x4D;
            },
            QString() },
        LinkCase { "wrong_clsid",
            [](LnkBuilder& b) {
                b.arguments = kArgs;
                b.badClsid = true;
            },
            QString() },
        LinkCase { "link_info_size_beyond_file",
            [](LnkBuilder& b) {
                b.arguments = kArgs;
                b.linkInfo = true;
                b.linkInfoSizeOverride = 0xFFFFFFFFu;
            },
            QString() },
        LinkCase { "link_info_size_below_its_own_field",
            [](LnkBuilder& b) {
                b.arguments = kArgs;
                b.linkInfo = true;
                b.linkInfoSizeOverride = 3;
            },
            QString() }),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

// Every cut of the file before the end of its string data is damaged; a cut inside the extra data still holds the
// whole argument text.
TEST(ShellLink, TruncatedAtEveryLength)
{
    for (const bool unicode : { true, false }) {
        LnkBuilder b;
        everyString(b);
        b.unicode = unicode;
        b.idList = true;
        b.linkInfo = true;
        const QByteArray full = b.build();
        ASSERT_GT(b.stringDataEnd, 76);
        for (int len = 0; len <= full.size(); ++len) {
            // A fresh copy of exactly `len` bytes, so a read past the end is caught by the sanitizers.
            const QByteArray cut(full.constData(), len);
            const QString expected = len < b.stringDataEnd ? QString() : kArgs;
            ASSERT_EQ(platform::shortcutArgsFromBytes(cut), expected) << "unicode " << unicode << " length " << len;
        }
    }
}

TEST(ShellLink, ReadsFilesAndToleratesMissingOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    LnkBuilder b;
    everyString(b);
    b.idList = true;
    const QString path = dir.filePath(QStringLiteral("ZEL_Proj1.exe - Shortcut.lnk"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b.build());
    file.close();

    EXPECT_EQ(platform::shortcutArgs(path), kArgs);
    EXPECT_EQ(platform::shortcutArgs(dir.filePath(QStringLiteral("missing.lnk"))), QString());
    EXPECT_EQ(platform::shortcutArgs(dir.path()), QString()); // a directory
    EXPECT_EQ(platform::shortcutArgs(QString()), QString());

    QFile text(dir.filePath(QStringLiteral("not-a-link.lnk")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("s=10.0.0.5 p=9200\r\n");
    text.close();
    EXPECT_EQ(platform::shortcutArgs(text.fileName()), QString());
}

} // namespace
