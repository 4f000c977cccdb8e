// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "e2e_support.h"

#include "tests/support/demousers.h"
#include "tests/support/liveserver.h"

#include "app/appwindows.h"
#include "fields/fieldediting.h"
#include "text/pieces.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

namespace e2e {

void startServer(zeltest::LiveServer& server, const QTemporaryDir& dir, int patients)
{
    QVERIFY(dir.isValid());
    qputenv("ZELREG_SHORTCUT", dir.filePath(QStringLiteral("none.lnk")).toLocal8Bit());
    qputenv("ZELREG_CONNECT_FILE", dir.filePath(QStringLiteral("none.txt")).toLocal8Bit());
    QVERIFY2(server.start(patients), qPrintable(server.error()));
}

void signOn(std::unique_ptr<AppWindows>& windows, const zeltest::LiveServer& server, const QString& role)
{
    const zeltest::DemoUser user = zeltest::demoUser(role);
    QVERIFY(!user.access.isEmpty());
    platform::testing::setNextSignOn(platform::SignOnReply { user.access, user.verify });
    windows = std::make_unique<AppWindows>(
        QStringList { QStringLiteral("s=") + server.host(), QStringLiteral("p=%1").arg(server.port()) });
    QVERIFY(windows->running());
    windows->mainWindow().show();
}

void startSignedOn(zeltest::LiveServer& server, const QTemporaryDir& dir, std::unique_ptr<AppWindows>& windows,
    const QString& role, int patients)
{
    startServer(server, dir, patients);
    if (QTest::currentTestFailed())
        return;
    platform::testing::enable(true);
    signOn(windows, server, role);
}

void clearForm(TForm1& form)
{
    platform::testing::reset();
    if (form.hasUnsavedWork())
        platform::testing::setNextAnswer(platform::Answer::Yes);
    form.findChild<QAction*>(QStringLiteral("Clear1"))->trigger();
    platform::testing::reset();
}

void chooseForm(TForm1& form, const QString& name)
{
    for (QAction* item : form.findChild<QMenu*>(QStringLiteral("Forms1"))->actions()) {
        if (item->data().toString() == name) {
            item->trigger();
            QVERIFY2(!form.fieldNames().isEmpty(), "the form was built");
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no form %1 in the Forms menu").arg(name)));
}

QWidget* entry(TForm1& form, const QString& caption)
{
    for (int n = 0; n < form.fieldLines().size(); ++n)
        if (text::piece(form.fieldLines().at(n), QLatin1Char('^'), 1) == caption)
            return fields::findEntry(form.fieldHost(), n);
    return nullptr;
}

QString textOf(TForm1& form, const QString& caption)
{
    QWidget* control = entry(form, caption);
    return control ? fields::entryText(control) : QStringLiteral("<no control>");
}

void type(TForm1& form, const QString& caption, const QString& text)
{
    QWidget* control = entry(form, caption);
    QVERIFY2(control, qPrintable(caption));
    QLineEdit* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) {
        auto* combo = qobject_cast<QComboBox*>(control);
        QVERIFY2(combo && combo->lineEdit(), qPrintable(caption));
        edit = combo->lineEdit();
    }
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QVERIFY2(fields::isChanged(control), qPrintable(caption));
}

QString save(TForm1& form)
{
    platform::testing::setNextAnswer(platform::Answer::Ok);
    form.findChild<QAction*>(QStringLiteral("Save1"))->trigger();
    const QStringList messages = shownOf(platform::testing::Shown::Kind::Message);
    return messages.isEmpty() ? QString() : messages.last();
}

bool Store::vista() const { return mServer.kind() == zeltest::ServerKind::Vista; }

QList<QStringList> Store::rows(const char* sql, const QStringList& params) const
{
    return mServer.query(QString::fromUtf8(sql), params);
}

QList<QStringList> Store::read(const QStringList& fact) const
{
    QString output;
    QList<QStringList> out;
    if (!mServer.admin(QStringList { QStringLiteral("read") } + fact, QByteArray(), output)) {
        QTest::qFail(
            qPrintable(QStringLiteral("VistA store read %1 failed: %2").arg(fact.join(QLatin1Char(' ')), output)),
            __FILE__, __LINE__);
        return out;
    }
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.split(QLatin1Char('\t'));
    return out;
}

QList<Store::Patient> Store::patients() const
{
    const QList<QStringList> found = vista()
        ? read({ QStringLiteral("patients") })
        : rows("SELECT id, name, hrn, dob, sex, IFNULL(ssn, '') FROM patients ORDER BY id", {});
    QList<Patient> out;
    for (const QStringList& r : found)
        out << Patient { r.value(0), r.value(1), r.value(2), r.value(3), r.value(4), r.value(5) };
    return out;
}

Store::Patient Store::patient(const QString& key) const
{
    for (const Patient& p : patients())
        if (p.key == key)
            return p;
    return {};
}

QString Store::value(const QString& key, const QString& ref) const
{
    if (vista())
        return read({ QStringLiteral("field"), key, ref }).value(0).value(0);
    return rows("SELECT v.value FROM patient_values v JOIN fields f ON f.id = v.field_id WHERE f.file = '2' AND "
                "f.number = ? AND v.patient_id = ?",
        { ref, key })
        .value(0)
        .value(0);
}

int Store::entries(const QString& key, const QString& ref) const
{
    QList<QStringList> found;
    if (vista())
        found = read({ QStringLiteral("entries"), key.isEmpty() ? QStringLiteral("0") : key, ref });
    else if (key.isEmpty())
        found = rows("SELECT COUNT(*) FROM multiple_entries", {});
    else
        found = rows("SELECT COUNT(*) FROM multiple_entries e JOIN fields f ON f.id = e.field_id WHERE f.file = '2' "
                     "AND f.number = ? AND e.patient_id = ?",
            { ref, key });
    return found.isEmpty() ? -1 : found.first().value(0).toInt();
}

QList<QMap<QString, QString>> Store::policies(const QString& key) const
{
    static const QStringList columns { "company", "policy_number", "group_plan", "plan_type", "coverage", "guarantor",
        "signature_on_file", "employer", "billing_address1", "billing_address2", "billing_city", "billing_county",
        "billing_state", "billing_zip", "effective_date", "expiration_date" };
    const QList<QStringList> found = vista() ? read({ QStringLiteral("policies"), key })
                                             : rows(qPrintable(QStringLiteral("SELECT %1 FROM insurance_policies WHERE "
                                                                              "patient_id = ? ORDER BY id")
                                                                   .arg(columns.join(QStringLiteral(", ")))),
                                                 { key });
    QList<QMap<QString, QString>> out;
    for (const QStringList& r : found) {
        QMap<QString, QString> policy;
        for (int c = 0; c < columns.size(); ++c)
            policy.insert(columns.at(c), r.value(c));
        out << policy;
    }
    return out;
}

QList<Store::AuditRow> Store::audit(const QString& key) const
{
    QList<QStringList> found;
    if (vista())
        found = read({ QStringLiteral("audit"), key.isEmpty() ? QStringLiteral("0") : key });
    else if (key.isEmpty())
        found = rows("SELECT id, IFNULL(duz, ''), IFNULL(patient, ''), IFNULL(field, ''), IFNULL(old, ''), "
                     "IFNULL(new, ''), IFNULL(action, '') FROM audit ORDER BY id",
            {});
    else
        found = rows("SELECT id, IFNULL(duz, ''), IFNULL(patient, ''), IFNULL(field, ''), IFNULL(old, ''), "
                     "IFNULL(new, ''), IFNULL(action, '') FROM audit WHERE patient = ? ORDER BY id",
            { key });
    QList<AuditRow> out;
    for (const QStringList& r : found)
        out << AuditRow { r.value(0).toInt(), r.value(1), r.value(2), r.value(3), r.value(4), r.value(5), r.value(6) };
    return out;
}

bool Store::hasTemplate(const QString& name) const
{
    if (vista())
        return !read({ QStringLiteral("template"), name }).isEmpty();
    return !rows("SELECT id FROM forms WHERE name = ?", { name }).isEmpty();
}

QString Store::manager(const QString& userName) const
{
    if (vista())
        return read({ QStringLiteral("manager"), userName }).value(0).value(0);
    return rows("SELECT manager FROM users WHERE name = ?", { userName }).value(0).value(0);
}

} // namespace e2e
