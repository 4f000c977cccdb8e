// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "lnkbuilder.h"
#include "platform/connection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

/// A table of connection-settings cases, each writing its shortcut and connection file into a folder of its own.
template <class Case> class SettingsFiles : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_TRUE(mDir.isValid()); }

    /// Where the program looks, with a shortcut holding `arguments` (shaped as `link`) and a connection file holding
    /// `file`; either is left unwritten when it is nullopt.
    platform::ConnectionPaths writeFiles(
        const std::optional<QString>& arguments, const std::optional<QByteArray>& file, LnkBuilder link = {})
    {
        platform::ConnectionPaths paths { mDir.filePath(QStringLiteral("ZEL_Proj1.lnk")),
            mDir.filePath(QStringLiteral("connect.txt")) };
        if (arguments) {
            link.arguments = *arguments;
            write(paths.shortcut, link.build());
        }
        if (file)
            write(paths.connectFile, *file);
        return paths;
    }

    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir mDir;
};
