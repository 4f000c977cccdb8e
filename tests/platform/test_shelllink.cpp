// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "lnkbuilder.h"
#include "platform/shelllink.h"
#include "platform/shelllinkparse.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#ifdef Q_OS_WIN
#include <objbase.h>
#include <shlobj.h>
#endif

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

#ifdef Q_OS_WIN
// Saves a shortcut through the shell's own link object (Wine's, under Wine), as Explorer does.
bool saveShellLink(const QString& path, const QString& args)
{
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool saved = false;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(
            CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        const std::wstring wideArgs = args.toStdWString();
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        saved = SUCCEEDED(link->SetPath(L"C:\\QZREG\\zelreg.exe")) && SUCCEEDED(link->SetArguments(wideArgs.c_str()))
            && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))
            && SUCCEEDED(file->Save(native.c_str(), TRUE));
        if (file)
            file->Release();
        link->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return saved;
}

// Both readers agree on a link the shell wrote: the shell's own and ours (the fallback, and the one elsewhere).
TEST(ShellLink, ShellWrittenLinkReadByBothReaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString longArgs = QStringLiteral("s=vista.example.org p=9200 ") + QString(300, u'x');
    for (const QString& args :
        { QStringLiteral("s=10.0.0.5 p=9200"), QStringLiteral("p=9200 s=h\u00f6st"), longArgs }) {
        const QString path = dir.filePath(QStringLiteral("ZEL_Proj1.exe - Shortcut.lnk"));
        QFile::remove(path);
        ASSERT_TRUE(saveShellLink(path, args));
        const QString expected = args.left(static_cast<int>(platform::kMaxShortcutArgs));
        QString byShell;
        ASSERT_TRUE(platform::shellLinkArgs(path, byShell));
        EXPECT_EQ(byShell, expected);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(platform::shortcutArgsFromBytes(bytes), expected);
        EXPECT_EQ(platform::shortcutArgs(path), expected);

        // Cut short, the shell refuses it and our reader answers "".
        QFile cut(dir.filePath(QStringLiteral("cut.lnk")));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(60));
        cut.close();
        EXPECT_EQ(platform::shortcutArgs(cut.fileName()), QString());
    }
    QString none;
    EXPECT_FALSE(platform::shellLinkArgs(dir.filePath(QStringLiteral("missing.lnk")), none));
}
#endif

} // namespace
