// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// The selection dialog against a live zelregd: what a clerk types into each mode's box, in the forms the
// placeholders and hints suggest, finds the patient.
#include "broker/trpcbroker.h"
#include "dialogs/ZEL_SelPt.h"
#include "dialogs/selpt_logic.h"
#include "dialogs/workspace.h"
#include "platform/modal.h"
#include "rpc/regrpc.h"
#include "tests/selpt/seamsignon.h"
#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"
#include "tests/support/widgetinput.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QtTest>

#include <memory>

namespace {

// One patient as the server lists it, with the identifiers a clerk might type.
struct Sample {
    QString line; // the result line, "^"-separated
    QString key;
    QString hrn;
    QString name; // LAST,FIRST M
    QString dob; // MMM DD,YYYY
    QString phoneDigits; // ten digits
    QString ssn; // as the patient's data shows it
};

QString keyOf(const QString& line)
{
    const int open = line.indexOf(QLatin1Char('('));
    const int close = line.indexOf(QLatin1Char(')'), open + 1);
    return open < 0 || close < 0 ? QString() : line.mid(open + 1, close - open - 1);
}

// "MMM DD,YYYY" as MM/DD/YYYY, or day first as DD/MM/YYYY, the form the box's hint offers.
QString numericDate(const QString& shown, bool dayFirst = false)
{
    static const QStringList kMonths { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV",
        "DEC" };
    static const QRegularExpression form(QStringLiteral("^([A-Z]{3}) (\\d{2}),(\\d{4})$"));
    const QRegularExpressionMatch match = form.match(shown);
    if (!match.hasMatch())
        return QString();
    const QString month = QStringLiteral("%1").arg(kMonths.indexOf(match.captured(1)) + 1, 2, 10, QLatin1Char('0'));
    const QString& day = match.captured(2);
    return QStringLiteral("%1/%2/%3").arg(dayFirst ? day : month, dayFirst ? month : day, match.captured(3));
}

} // namespace

class TestSelPtLive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void clerkFindsPatient_data();
    void clerkFindsPatient();
    void priorPatientIsTheLastOneLoaded();

private:
    bool found(const QString& key) const;

    zeltest::LiveServer mServer;
    std::unique_ptr<TRPCBroker> mBroker;
    SeamSignOn mSignOn;
    Workspace mWorkspace;
    std::unique_ptr<QMainWindow> mMain;
    std::unique_ptr<TForm2> mDialog;
    Sample mSample;
};

void TestSelPtLive::initTestCase()
{
    QString noServer;
    if (!zeltest::LiveServer::available(&noServer))
        QSKIP(qPrintable(noServer));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QVERIFY2(mServer.start(), qPrintable(mServer.error()));
    const zeltest::DemoUser clerk = zeltest::demoUser(QStringLiteral("clerk"));
    QVERIFY(!clerk.access.isEmpty());

    platform::testing::enable(true);
    platform::testing::setNextSignOn(platform::SignOnReply { clerk.access, clerk.verify });
    mBroker = std::make_unique<TRPCBroker>();
    mBroker->Server = mServer.host();
    mBroker->ListenerPort = mServer.port();
    mBroker->setSignOnUi(&mSignOn);
    QVERIFY(mBroker->CreateContext(QStringLiteral("QZ PATIENT REGISTRATION")));
    mWorkspace.broker = mBroker.get();

    // A demo patient with every identifier filled, taken from the server's own lists.
    for (char letter = 'A'; letter <= 'Z' && mSample.key.isEmpty(); ++letter) {
        for (const QString& line : rpc::findPatientsByLetter(*mBroker, QString(QLatin1Char(letter)))) {
            const QStringList pieces = line.split(QLatin1Char('^'));
            if (pieces.size() != 4 || numericDate(pieces.at(2)).isEmpty() || !pieces.at(1).contains(QLatin1Char(',')))
                continue;
            const QString digits = QString(pieces.at(3)).remove(QRegularExpression(QStringLiteral("\\D")));
            if (digits.size() != 10)
                continue;
            mSample = { line, keyOf(line), pieces.at(0).section(QLatin1Char(' '), 0, 0), pieces.at(1), pieces.at(2),
                digits, QString() };
            break;
        }
    }
    QVERIFY2(!mSample.key.isEmpty(), "no demo patient with name, date of birth and phone");
    rpc::newPt(*mBroker, QString());
    for (const QString& line : rpc::getPatientData(*mBroker, QString(), mSample.key, mSample.name))
        if (line.startsWith(QLatin1String("SOCIAL SECURITY NUMBER^")))
            mSample.ssn = line.section(QLatin1Char('^'), 1);
    QVERIFY2(!mSample.ssn.isEmpty(), "the sample patient has an SSN");

    mMain = std::make_unique<QMainWindow>();
    mMain->setGeometry(20, 40, 300, 500);
    mDialog = std::make_unique<TForm2>(mWorkspace, mMain.get());
}

void TestSelPtLive::init()
{
    platform::testing::reset();
    mDialog->Clear1Click();
    mWorkspace.patientLine.clear();
    // Through the main window first: the offscreen platform keeps a hidden window as its focus window.
    zeltest::activate(mMain.get());
    zeltest::activate(mDialog.get());
}

void TestSelPtLive::cleanup()
{
    mDialog->hide();
    const QStringList problems = platform::testing::problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY2(platform::testing::shown().empty(), "no box was shown");
}

void TestSelPtLive::cleanupTestCase()
{
    mDialog.reset();
    mMain.reset();
    if (mBroker)
        mBroker->disconnect();
    mBroker.reset();
}

bool TestSelPtLive::found(const QString& key) const
{
    const QString marker = QStringLiteral("(") + key + QStringLiteral(")");
    if (!mDialog->isVisible())
        return mWorkspace.patientLine.contains(marker); // a single match, taken at once
    const auto* list = mDialog->findChild<QListWidget*>(QStringLiteral("lbClients"));
    for (int i = 1; i < list->count(); ++i)
        if (list->item(i)->text().contains(marker))
            return true;
    return false;
}

void TestSelPtLive::clerkFindsPatient_data()
{
    // Each row: the mode button, and how the clerk types the sample patient's identifier into its box.
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("form");
    enum Form {
        HrnLower,
        SsnAsShown,
        SsnDigits,
        NamePrefix,
        NameBlankAfterComma,
        DobShown,
        DobNumeric,
        DobWithTime,
        DobDayFirst,
        DobBareAt,
        DobAtBlank,
        PhoneParens,
        PhoneDots,
        PhoneDigits,
        PhoneLocal,
        PhoneLocalDigits
    };
    QTest::newRow("ID/HRN in lower case") << "rbIDHRN" << int(HrnLower);
    QTest::newRow("national ID with dashes") << "rbIDHRN" << int(SsnAsShown);
    QTest::newRow("national ID digits only") << "rbIDHRN" << int(SsnDigits);
    QTest::newRow("name prefix LAST,F in lower case") << "rbName" << int(NamePrefix);
    QTest::newRow("name with a blank after the comma") << "rbName" << int(NameBlankAfterComma);
    QTest::newRow("date of birth as MMM DD,YYYY") << "rbDOB" << int(DobShown);
    QTest::newRow("date of birth numeric") << "rbDOB" << int(DobNumeric);
    QTest::newRow("date of birth with @ time") << "rbDOB" << int(DobWithTime);
    QTest::newRow("date of birth DD/MM/YYYY as the hint says") << "rbDOB" << int(DobDayFirst);
    QTest::newRow("date of birth with @ and no time") << "rbDOB" << int(DobBareAt);
    QTest::newRow("date of birth with @ and a blank") << "rbDOB" << int(DobAtBlank);
    QTest::newRow("phone (NNN) NNN-NNNN") << "rbPhone" << int(PhoneParens);
    QTest::newRow("phone NNN.NNN.NNNN") << "rbPhone" << int(PhoneDots);
    QTest::newRow("phone digits") << "rbPhone" << int(PhoneDigits);
    QTest::newRow("phone NNN-NNNN without the area code") << "rbPhone" << int(PhoneLocal);
    QTest::newRow("phone seven digits") << "rbPhone" << int(PhoneLocalDigits);
}

void TestSelPtLive::clerkFindsPatient()
{
    QFETCH(QString, button);
    QFETCH(int, form);
    const Sample& s = mSample;
    const QString last = s.name.section(QLatin1Char(','), 0, 0);
    const QString first = s.name.section(QLatin1Char(','), 1).section(QLatin1Char(' '), 0, 0);
    const QString& d = s.phoneDigits;
    const QStringList typed {
        s.hrn.toLower(),
        s.ssn,
        QString(s.ssn).remove(QLatin1Char('-')),
        (last + QLatin1Char(',') + first.left(1)).toLower(),
        last + QStringLiteral(", ") + first,
        s.dob,
        numericDate(s.dob),
        s.dob + QStringLiteral("@ 10:30"),
        numericDate(s.dob, true),
        s.dob + QStringLiteral("@"),
        s.dob + QStringLiteral("@ "),
        QStringLiteral("(%1) %2-%3").arg(d.left(3), d.mid(3, 3), d.mid(6)),
        QStringLiteral("%1.%2.%3").arg(d.left(3), d.mid(3, 3), d.mid(6)),
        d,
        QStringLiteral("%1-%2").arg(d.mid(3, 3), d.mid(6)),
        d.mid(3),
    };
    auto* radio = mDialog->findChild<QRadioButton*>(button);
    QVERIFY(radio);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(box);
    QTest::keyClicks(box, typed.at(form)); // replaces the placeholder the mode button selected
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY2(found(s.key), qPrintable(QStringLiteral("typed \"%1\" for %2").arg(typed.at(form), s.line)));
}

void TestSelPtLive::priorPatientIsTheLastOneLoaded()
{
    // initTestCase loaded the sample patient on this connection; Prior Patient takes it without a further step.
    QTest::mouseClick(mDialog->findChild<QRadioButton*>(QStringLiteral("rbSB")), Qt::LeftButton, {}, QPoint(8, 8));
    QVERIFY(!mDialog->isVisible());
    QCOMPARE(mWorkspace.patientLine, mSample.line);
    QCOMPARE(mDialog->searchMode(), int(selpt::kModePrior));
}

QTEST_MAIN(TestSelPtLive)
#include "tst_selpt_live.moc"
