// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "screens_support.h"

#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/idlelock.h"
#include "app/zel1.h"
#include "dialogs/ZEL_SelPt.h"
#include "fields/fieldediting.h"
#include "platform/hints.h"
#include "platform/modal.h"
#include "text/pieces.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace screens {

namespace {
    QString gOutDir;
    QString gUnlockShot; // the idle lock's picture, when it is to be taken
    bool* gUnlockDone = nullptr;

    bool write(const QRect& r, QScreen* screen, const QString& name)
    {
        const QPixmap pixmap = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        const QString path = QDir(gOutDir).filePath(name);
        const bool ok = pixmap.save(path);
        std::fprintf(
            stderr, "%s %s (%dx%d)\n", ok ? "wrote" : "could not write", qPrintable(path), r.width(), r.height());
        return ok;
    }
}

void setUp(int argc, char* argv[])
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(platform::applicationTitle());
    platform::installHintFilter();
    gOutDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(gOutDir);
}

void settle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool shoot(const QRect& r, QScreen* screen, const QString& name)
{
    settle();
    return write(r, screen, name);
}

bool shoot(QWidget* window, const QString& name)
{
    settle(); // the frame is where the window manager has put it by now
    return write(window->frameGeometry(), window->screen(), name);
}

bool startServer(zeltest::LiveServer& server, int patients, const QString& role)
{
    if (!server.start(patients)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return false;
    }
    const zeltest::DemoUser user = zeltest::demoUser(role);
    if (user.access.isEmpty()) {
        // Empty codes would be asked for again and again.
        std::fprintf(stderr,
            "no demo %s in $ZEL_SOURCE_DIR/data/demo-users.tsv (set ZEL_SOURCE_DIR to the source tree)\n",
            qPrintable(role));
        return false;
    }
    platform::setSignOnHandler([user](const platform::SignOnPrompt& prompt) {
        if (prompt.unlock && !gUnlockShot.isEmpty()) {
            // The real prompt over the covered windows: photographed, then the code typed and Unlock pressed.
            const QString name = gUnlockShot;
            gUnlockShot.clear();
            QTimer::singleShot(400, qApp, [name, user] {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                shoot(dialog, name);
                if (auto* code = dialog->findChild<QLineEdit*>(QStringLiteral("eVerifyCode")))
                    code->setText(QString::fromLatin1(user.verify));
                if (auto* unlock = dialog->findChild<QPushButton*>(QStringLiteral("btnUnlock")))
                    unlock->click();
            });
            const std::optional<QByteArray> code = runUnlockDialog(prompt.message);
            if (gUnlockDone)
                *gUnlockDone = true;
            if (!code)
                return std::optional<platform::SignOnReply>();
            return std::optional<platform::SignOnReply>(platform::SignOnReply { user.access, *code });
        }
        return std::optional<platform::SignOnReply>(platform::SignOnReply { user.access, user.verify });
    });
    qputenv("ZELREG_SHORTCUT", server.tempPath(QStringLiteral("none.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", server.tempPath(QStringLiteral("none.txt")).toLocal8Bit());
    return true;
}

void shootNextUnlock(const QString& name, bool* done)
{
    gUnlockShot = name;
    gUnlockDone = done;
}

QStringList clientArgs(const zeltest::LiveServer& server)
{
    return { QStringLiteral("s=") + server.host(), QStringLiteral("p=%1").arg(server.port()) };
}

void chooseForm(TForm1& form, const QString& name)
{
    for (QAction* item : form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions())
        if (item->data().toString() == name)
            item->trigger();
}

QWidget* fieldBox(TForm1& form, const QString& caption)
{
    for (int n = 0; n < form.fieldLines().size(); ++n)
        if (text::piece(form.fieldLines().at(n), QLatin1Char('^'), 1) == caption)
            return fields::findEntry(form.fieldHost(), n);
    return nullptr;
}

void findByName(TForm2* selection, const QString& name)
{
    selection->rbNameClick();
    selection->findChild<QLineEdit*>(QStringLiteral("eName"))->setText(name);
    selection->iGoPtSelClick();
    if (selection->isVisible())
        selection->reject();
}

} // namespace screens
