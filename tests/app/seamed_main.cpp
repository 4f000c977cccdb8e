// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The program with the modal seam in test mode, for tests that need its real exit status. Built only with the
// tests: the shipped zelreg has no way to answer its boxes from outside. Every box it would have shown is
// written to standard error, one per line.
#include "app/program.h"
#include "platform/modal.h"

#include <cstdio>

namespace {

const char* kindName(platform::testing::Shown::Kind kind)
{
    using Kind = platform::testing::Shown::Kind;
    switch (kind) {
    case Kind::Message:
        return "message box";
    case Kind::Question:
        return "question box";
    case Kind::Error:
        return "error box";
    case Kind::SignOn:
        return "sign-on prompt";
    case Kind::OpenUrl:
        return "open";
    }
    return "box";
}

} // namespace

int main(int argc, char* argv[])
{
    platform::testing::enable(true);
    const int status = runZelreg(argc, argv);
    for (const platform::testing::Shown& shown : platform::testing::shown()) {
        QString text = shown.text;
        text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
        std::fprintf(stderr, "%s: %s\n", kindName(shown.kind), text.toLocal8Bit().constData());
    }
    return status;
}
