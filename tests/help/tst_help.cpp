// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "broker/signondialog.h"
#include "dialogs/FieldList.h"
#include "dialogs/InsuranceForm.h"
#include "dialogs/TM.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/uMFI.h"
#include "dialogs/upointerRef.h"
#include "dialogs/workspace.h"
#include "fields/fieldediting.h"
#include "fields/formbuilder.h"
#include "platform/accessible.h"
#include "platform/helpkeys.h"
#include "platform/helppage.h"
#include "platform/helpwindow.h"
#include "platform/modal.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <functional>
#include <memory>

namespace seam = platform::testing;
using Kind = platform::testing::Shown::Kind;

namespace {

QString helpDir() { return QStringLiteral(ZEL_HELP_DIR); }

QUrl pageUrl(const QString& name, const QString& query = QString())
{
    QUrl url = QUrl::fromLocalFile(helpDir() + QLatin1Char('/') + name);
    url.setQuery(query);
    return url;
}

QString accessibleText(QWidget* widget, QAccessible::Text which)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QStringLiteral("<no interface>");
}

QStringList openedUrls()
{
    QStringList urls;
    for (const auto& shown : seam::shown()) {
        if (shown.kind == Kind::OpenUrl)
            urls << shown.text;
    }
    return urls;
}

} // namespace

class HelpTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        seam::reset();
        seam::enable(false);
    }
    void cleanup()
    {
        seam::reset();
        seam::enable(false);
        if (platform::HelpWindow* window = platform::helpWindow())
            window->close();
    }

    void localPageOpensInTheHelpWindow()
    {
        QVERIFY(platform::isLocalHelpPage(pageUrl(QStringLiteral("REROVA_ZQ_Help.html"))));
        QVERIFY(!platform::isLocalHelpPage(QUrl(QStringLiteral("https://example.org/page.html"))));
        QVERIFY(platform::openUrl(pageUrl(QStringLiteral("REROVA_ZQ_Help.html"))));
        platform::HelpWindow* window = platform::helpWindow();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->browser()->source().toLocalFile(), helpDir() + QStringLiteral("/REROVA_ZQ_Help.html"));
        QVERIFY(!window->browser()->toPlainText().isEmpty());
        QVERIFY2(
            window->windowTitle().startsWith(window->browser()->documentTitle()), qPrintable(window->windowTitle()));
        QVERIFY(!window->findChild<QLabel*>(QStringLiteral("helpMissing"))->isVisibleTo(window));

        // A second page replaces the first in the same window; Back returns to it.
        QVERIFY(platform::openUrl(pageUrl(QStringLiteral("REROVA_ZQ_TM.html"))));
        QCOMPARE(platform::helpWindow(), window);
        QCOMPARE(window->browser()->source().fileName(), QStringLiteral("REROVA_ZQ_TM.html"));
        window->browser()->backward();
        QCOMPARE(window->browser()->source().fileName(), QStringLiteral("REROVA_ZQ_Help.html"));
    }

    void multPageOpensAtItsSection()
    {
        // The multiple-field dialog's link: the page, a trailing slash, and the section's name as a query.
        QUrl url = QUrl::fromLocalFile(helpDir() + QStringLiteral("/REROVA_QZ_Help.html/"));
        url.setQuery(QStringLiteral("name=%22Mult%22"));
        QVERIFY(platform::isLocalHelpPage(url));
        QVERIFY(platform::openUrl(url));
        platform::HelpWindow* window = platform::helpWindow();
        QVERIFY(window);
        QCOMPARE(window->browser()->source().fileName(), QStringLiteral("REROVA_QZ_Help.html"));
        QCOMPARE(window->browser()->source().fragment(), QStringLiteral("Mult"));
    }

    void missingPageSaysWhereItWasLookedFor()
    {
        const QString missing = QDir::tempPath() + QStringLiteral("/zel-no-such-help/REROVA_ZQ_Help.html");
        QVERIFY(platform::openUrl(QUrl::fromLocalFile(missing)));
        platform::HelpWindow* window = platform::helpWindow();
        QVERIFY(window);
        auto* note = window->findChild<QLabel*>(QStringLiteral("helpMissing"));
        QVERIFY(note->isVisibleTo(window));
        QVERIFY2(note->text().contains(missing), qPrintable(note->text()));
        QVERIFY(window->browser()->toPlainText().isEmpty());
    }

    void helpOfAModalDialogBelongsToIt()
    {
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(QApplication::activeModalWidget(), &dialog);
        QVERIFY(platform::openUrl(pageUrl(QStringLiteral("REROVA_ZQ_Help.html"))));
        platform::HelpWindow* window = platform::helpWindow();
        QVERIFY(window);
        // A window of the modal dialog is not blocked by it.
        QCOMPARE(window->parentWidget(), &dialog);
        QVERIFY(window->isWindow());
        dialog.hide();
        window->setParent(nullptr, Qt::Window);
    }

    void f1OpensEachWindowsPage_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("anchor");
        const QString main = QStringLiteral("REROVA_ZQ_Help.html");
        QTest::newRow("main window") << "Form1" << main << ""
                                     << "";
        QTest::newRow("patient selection") << "TForm2" << main << ""
                                           << "select";
        QTest::newRow("reference list") << "TForm3" << main << ""
                                        << "reference";
        QTest::newRow("multiple field") << "TForm4"
                                        << "REROVA_QZ_Help.html"
                                        << "name=%22Mult%22"
                                        << "";
        QTest::newRow("ad hoc field list") << "TForm5"
                                           << "REROVA_ZQ_FieldList.html"
                                           << ""
                                           << "";
        QTest::newRow("templates") << "TForm6"
                                   << "REROVA_ZQ_TM.html"
                                   << ""
                                   << "";
        QTest::newRow("insurance") << "TForm7" << main << ""
                                   << "insurance";
        QTest::newRow("sign-on") << "SignOnDialog" << main << ""
                                 << "signon";
        QTest::newRow("box of the templates window") << "box:TForm6"
                                                     << "REROVA_ZQ_TM.html"
                                                     << ""
                                                     << "";
        QTest::newRow("a window of no page") << "other" << main << ""
                                             << "";
    }

    void f1OpensEachWindowsPage()
    {
        QFETCH(QString, window);
        QFETCH(QString, page);
        QFETCH(QString, query);
        QFETCH(QString, anchor);
        platform::installHelpKey();
        seam::enable(true);

        Workspace workspace;
        std::unique_ptr<QWidget> owner;
        const QString kind = window.startsWith(QLatin1String("box:")) ? window.mid(4) : window;
        if (kind == QLatin1String("TForm2"))
            owner = std::make_unique<TForm2>(workspace);
        else if (kind == QLatin1String("TForm3"))
            owner = std::make_unique<TForm3>(workspace);
        else if (kind == QLatin1String("TForm4"))
            owner = std::make_unique<TForm4>(workspace);
        else if (kind == QLatin1String("TForm5"))
            owner = std::make_unique<TForm5>(workspace);
        else if (kind == QLatin1String("TForm6"))
            owner = std::make_unique<TForm6>(workspace);
        else if (kind == QLatin1String("TForm7"))
            owner = std::make_unique<TForm7>(workspace);
        else if (kind == QLatin1String("SignOnDialog"))
            owner = std::make_unique<broker::SignOnDialog>();
        else {
            owner = std::make_unique<QWidget>();
            owner->setObjectName(kind);
        }
        QWidget* target = owner.get();
        std::unique_ptr<QMessageBox> box;
        if (window.startsWith(QLatin1String("box:"))) {
            box = std::make_unique<QMessageBox>(
                QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok, owner.get());
            target = box.get();
        }
        target->show();
        QVERIFY(QTest::qWaitForWindowExposed(target));
        QWidget* focus = target->focusWidget() ? target->focusWidget() : target;
        QTest::keyClick(focus, Qt::Key_F1);

        QUrl expected = platform::helpPageUrl(page, query);
        if (!anchor.isEmpty())
            expected.setFragment(anchor);
        QCOMPARE(openedUrls(), QStringList { expected.toString() });
        QVERIFY(seam::problems().isEmpty());
    }

    void pagesExistAndEveryLinkAndPictureResolves()
    {
        const QStringList pages { QStringLiteral("REROVA_ZQ_Help.html"), QStringLiteral("REROVA_QZ_Help.html"),
            QStringLiteral("REROVA_ZQ_TM.html"), QStringLiteral("REROVA_ZQ_FieldList.html") };
        const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"#]*)(?:#([^\"]*))?\""));
        const QRegularExpression anchorOf(QStringLiteral("(?:id|name)=\"([^\"]+)\""));
        QHash<QString, QSet<QString>> anchors;
        QHash<QString, QString> texts;
        for (const QString& page : pages) {
            QFile file(helpDir() + QLatin1Char('/') + page);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page));
            texts[page] = QString::fromUtf8(file.readAll());
            QVERIFY2(texts[page].contains(QLatin1String("<title>")), qPrintable(page));
            for (const auto& m : anchorOf.globalMatch(texts[page]))
                anchors[page].insert(m.captured(1));
        }
        for (const QString& page : pages) {
            for (const auto& m : reference.globalMatch(texts[page])) {
                const QString target = m.captured(1);
                const QString anchor = m.captured(2);
                if (target.startsWith(QLatin1String("http")) || target.startsWith(QLatin1String("mailto:")))
                    continue;
                const QString file = target.isEmpty() ? page : target;
                QVERIFY2(QFile::exists(helpDir() + QLatin1Char('/') + file),
                    qPrintable(page + QStringLiteral(" links to missing ") + file));
                if (!anchor.isEmpty() && pages.contains(file))
                    QVERIFY2(anchors[file].contains(anchor),
                        qPrintable(
                            page + QStringLiteral(" links to missing #") + anchor + QStringLiteral(" of ") + file));
            }
        }
        // The sections F1 opens.
        for (const char* anchor : { "select", "reference", "insurance", "signon", "lock" })
            QVERIFY2(anchors[pages[0]].contains(QLatin1String(anchor)), anchor);
        QVERIFY(anchors[pages[1]].contains(QStringLiteral("Mult")));
    }

    void builtFieldsTellTheirCaptionAndHint()
    {
        QWidget host;
        QStringList masterLB;
        fields::BasicFieldHost handlers;
        fields::buildField(&host, masterLB, handlers, QStringLiteral("STREET ADDRESS [LINE 1]"), 0, QStringLiteral("F"),
            QStringLiteral("Answer must be 3-35 characters"), QString(), false, true, QStringLiteral("lbl"), 0, 8, 8);
        fields::buildField(&host, masterLB, handlers, QStringLiteral("SEX"), 0, QStringLiteral("M:MALE;F:FEMALE;"),
            QStringLiteral("Enter M or F"), QString(), false, true, QStringLiteral("lbl"), 1, 27, 8);
        host.show();
        auto* edit = host.findChild<QLineEdit*>(QStringLiteral("elbl0"));
        auto* combo = host.findChild<QComboBox*>(QStringLiteral("elbl1"));
        QVERIFY(edit && combo);
        QCOMPARE(accessibleText(edit, QAccessible::Name), QStringLiteral("STREET ADDRESS [LINE 1]"));
        QCOMPARE(accessibleText(edit, QAccessible::Description), QStringLiteral("Answer must be 3-35 characters"));
        QCOMPARE(QAccessible::queryAccessibleInterface(edit)->role(), QAccessible::EditableText);
        QCOMPARE(accessibleText(combo, QAccessible::Name), QStringLiteral("SEX"));
        QCOMPARE(accessibleText(combo, QAccessible::Description), QStringLiteral("Enter M or F"));
        QCOMPARE(QAccessible::queryAccessibleInterface(combo)->role(), QAccessible::ComboBox);
    }

    void changedMarkIsBoldAsWellAsSkyBlue()
    {
        QWidget host;
        QStringList masterLB;
        fields::BasicFieldHost handlers;
        fields::buildField(&host, masterLB, handlers, QStringLiteral("CITY"), 0, QStringLiteral("F"), QString(),
            QString(), false, true, QStringLiteral("lbl"), 0, 8, 8);
        host.show();
        auto* edit = host.findChild<QLineEdit*>(QStringLiteral("elbl0"));
        auto* label = host.findChild<QLabel*>(QStringLiteral("lbl0"));
        QVERIFY(!edit->font().bold() && !label->font().bold());
        QTest::keyClicks(edit, QStringLiteral("AUSTIN"));
        // The colour stays what the save reads; the bold text is the cue that does not rest on colour.
        QCOMPARE(edit->palette().color(QPalette::Base), fields::kSkyBlue);
        QVERIFY(fields::isChanged(edit));
        QVERIFY(edit->font().bold());
        QVERIFY(label->font().bold());
        QCOMPARE(label->font().family(), edit->font().family());
        edit->clear();
        QCOMPARE(edit->palette().color(QPalette::Base), fields::kWhite);
        QVERIFY(!edit->font().bold());
        QVERIFY(!label->font().bold());
    }

    void dialogControlsAreNamedFromTheirCaptions()
    {
        platform::installAccessibleNames();
        Workspace workspace;
        TForm2 selection(workspace);
        selection.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selection));
        const struct {
            const char* control;
            const char* name;
        } expected[] = {
            { "eIDHRN", "ID/HRN" },
            { "eName", "Last Name[,First...]" },
            { "eDOB", "Date of Birth" },
            { "ePhone", "Phone #" },
        };
        for (const auto& e : expected) {
            auto* box = selection.findChild<QLineEdit*>(QLatin1String(e.control));
            QVERIFY2(box, e.control);
            QCOMPARE(accessibleText(box, QAccessible::Name), QString::fromLatin1(e.name));
        }
        // A label on the row wins over the Yes/No buttons between it and the box; a separator line names
        // nothing, so the list takes the caption above it.
        TForm7 insurance(workspace);
        TForm5 fieldList(workspace);
        const struct {
            QWidget* window;
            const char* control;
            const char* name;
        } others[] = {
            { &insurance, "eGrpPolicy", "Group Plan" },
            { &insurance, "cbxInsCo", "Insurance Company" },
            { &insurance, "eBillPostalC", "Postal Code" },
            { &fieldList, "lbxFieldSource", "Source" },
            { &fieldList, "lbxFieldTarget", "Target" },
        };
        for (const auto& e : others) {
            e.window->show();
            QVERIFY(QTest::qWaitForWindowExposed(e.window));
            auto* control = e.window->findChild<QWidget*>(QLatin1String(e.control));
            QVERIFY2(control, e.control);
            QCOMPARE(accessibleText(control, QAccessible::Name), QString::fromLatin1(e.name));
        }

        // A hint set later, as the mouse-enter handlers do, becomes the description.
        auto* name = selection.findChild<QLineEdit*>(QStringLiteral("eName"));
        name->setToolTip(QStringLiteral("Last name, comma, first name"));
        QCOMPARE(accessibleText(name, QAccessible::Description), QStringLiteral("Last name, comma, first name"));
        name->setToolTip(QStringLiteral("Another hint"));
        QCOMPARE(accessibleText(name, QAccessible::Description), QStringLiteral("Another hint"));
    }

    void everyInputOfEveryWindowHasAName()
    {
        platform::installAccessibleNames();
        Workspace workspace;
        std::vector<std::unique_ptr<QWidget>> windows;
        windows.push_back(std::make_unique<TForm2>(workspace));
        windows.push_back(std::make_unique<TForm3>(workspace));
        windows.push_back(std::make_unique<TForm4>(workspace));
        windows.push_back(std::make_unique<TForm5>(workspace));
        windows.push_back(std::make_unique<TForm6>(workspace));
        windows.push_back(std::make_unique<TForm7>(workspace));
        windows.push_back(std::make_unique<broker::SignOnDialog>());
        windows.push_back(std::make_unique<broker::VerifyChangeDialog>());
        for (auto& window : windows) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            for (QWidget* child : window->findChildren<QWidget*>()) {
                if (child->window() != window.get() || !child->isVisibleTo(window.get()))
                    continue;
                const bool input = qobject_cast<QLineEdit*>(child) && !qobject_cast<QComboBox*>(child->parentWidget());
                const bool other = qobject_cast<QComboBox*>(child) || qobject_cast<QAbstractItemView*>(child);
                if (!input && !other)
                    continue;
                QVERIFY2(!accessibleText(child, QAccessible::Name).isEmpty(),
                    qPrintable(window->objectName() + QStringLiteral(": ") + child->objectName()));
            }
            window->hide();
        }
        // The sign-on fields are named by their captions.
        broker::SignOnDialog signOn;
        signOn.show();
        QVERIFY(QTest::qWaitForWindowExposed(&signOn));
        const auto edits = signOn.findChildren<QLineEdit*>();
        QVERIFY(edits.size() >= 2);
        QStringList names;
        for (QLineEdit* edit : edits)
            names << accessibleText(edit, QAccessible::Name);
        QVERIFY2(names.join(u'|').contains(QLatin1String("Access"), Qt::CaseInsensitive), qPrintable(names.join(u'|')));
        QVERIFY2(names.join(u'|').contains(QLatin1String("Verify"), Qt::CaseInsensitive), qPrintable(names.join(u'|')));
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    HelpTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_help.moc"
