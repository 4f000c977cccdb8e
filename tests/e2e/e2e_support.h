// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
// What the tests that drive the client's real windows share: a live zelregd and a signed-on client, the form's
// entries found by caption, typing and saving as a clerk would, and the boxes the modal seam recorded. Helpers
// that check fail the running test; a caller that must not go on after them asks QTest::currentTestFailed().
#pragma once

#include "platform/modal.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

class AppWindows;
class QTemporaryDir;
class QWidget;
class TForm1;
namespace zeltest {
class LiveServer;
}

namespace e2e {

/// The texts of the boxes of one kind the seam has recorded, oldest first.
inline QStringList shownOf(platform::testing::Shown::Kind kind)
{
    QStringList out;
    for (const platform::testing::Shown& s : platform::testing::shown())
        if (s.kind == kind)
            out.append(s.text);
    return out;
}

/// Fails the running test with what the seam saw go wrong (a box nobody answered, a second modal loop).
inline void verifyNoProblems()
{
    const QStringList problems = platform::testing::problems();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

/// Starts `server` with `patients` demo patients; the client's shortcut and connect files go to `dir`, where none
/// are, so the client takes only the command line.
void startServer(zeltest::LiveServer& server, const QTemporaryDir& dir, int patients = 50);
/// Opens the client's windows against `server`, signed on (through the seam) as the demo user of `role`.
void signOn(std::unique_ptr<AppWindows>& windows, const zeltest::LiveServer& server, const QString& role);
/// Both, with the seam answering the client's boxes: the usual start of a suite.
void startSignedOn(zeltest::LiveServer& server, const QTemporaryDir& dir, std::unique_ptr<AppWindows>& windows,
    const QString& role, int patients = 50);
/// Drops what the last test left on the form without a word from the test's side, and forgets the seam's record.
void clearForm(TForm1& form);

/// What the server's store holds, read as an auditor would: by SQL from zelregd's file, or through the QZ REG
/// package's test reader (m/demo/QZREGTQ) from VistA's FileMan, so a check reads the same facts from either kind.
/// A read that cannot run fails the running test and gives nothing.
class Store {
public:
    explicit Store(zeltest::LiveServer& server)
        : mServer(server)
    {
    }

    struct Patient {
        QString key, name, hrn, dob, sex, ssn; // dob as YYYY-MM-DD
    };
    /// Every patient, by key.
    QList<Patient> patients() const;
    /// The patient of `key`; an empty one when there is none.
    Patient patient(const QString& key) const;
    /// A single-valued PATIENT field's stored value (one the server keeps as text, e.g. REMARKS .091).
    QString value(const QString& key, const QString& ref) const;
    /// The entries of the multiple `ref` (".01"-level field number, e.g. "1" for ALIAS) of a patient; with an
    /// empty key, the entries of every multiple of every patient.
    int entries(const QString& key, const QString& ref = QString()) const;
    /// A patient's insurance policies, oldest first, by the reference server's column names (company,
    /// policy_number, group_plan, plan_type, coverage, guarantor, signature_on_file, employer, billing_address1,
    /// billing_address2, billing_city, billing_county, billing_state, billing_zip, effective_date (YYYY-MM-DD),
    /// expiration_date).
    QList<QMap<QString, QString>> policies(const QString& key) const;
    struct AuditRow {
        int id = 0;
        QString duz, patient, field, old, value, action;
    };
    /// The audit, oldest first: of one patient, or all of it when `key` is empty.
    QList<AuditRow> audit(const QString& key = QString()) const;
    /// Whether a template (a user's form) of this name is on file.
    bool hasTemplate(const QString& name) const;
    /// "1" when the user of this name is a manager, "0" when not, "" when there is no such user.
    QString manager(const QString& userName) const;

private:
    QList<QStringList> rows(const char* sql, const QStringList& params) const;
    QList<QStringList> read(const QStringList& fact) const;
    bool vista() const;

    zeltest::LiveServer& mServer;
};

/// Builds the form `name` from the Forms menu.
void chooseForm(TForm1& form, const QString& name);
/// The entry control of the field whose caption is `caption`; null when the form has none.
QWidget* entry(TForm1& form, const QString& caption);
/// The entry's text, or "<no control>".
QString textOf(TForm1& form, const QString& caption);
/// Replaces the entry's text by typing `text`, and checks that the field counts as changed.
void type(TForm1& form, const QString& caption, const QString& text);
/// Triggers Save, answering its box with OK; the last message shown, or "" when there was none.
QString save(TForm1& form);

} // namespace e2e
