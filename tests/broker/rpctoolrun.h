// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zeltest {

/// How a run of zelreg-rpc ended: its exit code (-1 when it did not start, crashed or ran past the bound) and its
/// two streams, read as the tool writes them (the local encoding, lines ended by \n on every platform).
struct RpcToolRun {
    int exitCode = -1;
    QString out;
    QString err;
    /// The standard output's lines, without the empty one after the last \n.
    QStringList outLines() const;
};

/// Runs zelreg-rpc with `args` and `input` on its standard input. This thread's events go on meanwhile, so a
/// listener it serves answers the tool.
RpcToolRun runRpcTool(const QStringList& args, const QByteArray& input);

} // namespace zeltest
