// SPDX-FileCopyrightText: 2026 Zelworks
// SPDX-License-Identifier: Apache-2.0
#include "tests/support/zelregdbackend.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <sqlite3.h>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#endif

namespace zeltest {

namespace {

    constexpr int kInitTimeoutMs = 120000;
    // Used twice in serve(): for the process to start, and then for its port line to appear.
    constexpr int kListenTimeoutMs = 30000;
    constexpr int kAdminTimeoutMs = 60000;

    /// A child that ends with the thread that started it: a test killed by a sanitizer or a signal leaves no server
    /// behind.
    void endWithParent(QProcess& process)
    {
#ifdef __linux__
        // The modifier runs in the child between fork and exec, so it has to be set before
        // start(). The signal is tied to the starting thread, not the whole process: a server must
        // be started on a thread that lives as long as the server is needed.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#else
        Q_UNUSED(process);
#endif
    }

} // namespace

ZelregdBackend::ZelregdBackend(QString program)
    : mProgram(std::move(program))
{
}

// Ends the server while its folder still exists; mDir removes the folder afterwards.
ZelregdBackend::~ZelregdBackend() { stop(); }

// The one path that init, serve, query() and admin() share; empty until start() has made the
// folder.
QString ZelregdBackend::databasePath() const { return mDir ? mDir->filePath(QStringLiteral("zelreg.db")) : QString(); }

bool ZelregdBackend::start(const ServeSetup& setup, Endpoint& where, QString& why)
{
    // The old server has to end before its folder is replaced below.
    stop();
    mDir = std::make_unique<QTemporaryDir>();
    if (!mDir->isValid()) {
        why = QStringLiteral("no temporary folder for the server");
        return false;
    }
    // Kept as a member because restart() must serve with the same options.
    mServeArgs = setup.args;
    for (int n = 0; n < setup.files.size(); ++n) {
        // The index keeps the names apart even when an option occurs twice: the first pair becomes
        // its option followed by the path of serve-file-0. `file` closes at the end of each round,
        // before the server that reads it is started.
        QFile file(mDir->filePath(QStringLiteral("serve-file-%1").arg(n)));
        if (!file.open(QIODevice::WriteOnly)
            || file.write(setup.files.at(n).second) != setup.files.at(n).second.size()) {
            why = QStringLiteral("cannot write %1").arg(file.fileName());
            return false;
        }
        mServeArgs << setup.files.at(n).first << file.fileName();
    }

    QProcess init;
    init.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(init);
    init.start(mProgram,
        { QStringLiteral("init"), QStringLiteral("--db"), databasePath(), QStringLiteral("--demo"),
            QStringLiteral("--demo-patients"), QString::number(setup.demoPatients) });
    // waitForFinished() is also false when the program could not be started, which is why
    // errorString() goes into the reason beside the output.
    if (!init.waitForFinished(kInitTimeoutMs) || init.exitStatus() != QProcess::NormalExit || init.exitCode() != 0) {
        why = QStringLiteral("zelregd init failed: ") + QString::fromLocal8Bit(init.readAll()) + init.errorString();
        init.kill();
        init.waitForFinished(5000);
        return false;
    }
    // Port 0 leaves the choice to the server; serve() learns the real number from its output.
    return serve(0, where, why);
}

// Asks the server to end and kills it if it has not done so within 5 s. The folder, mServeArgs and
// mWhere are left alone, as restart() needs all three.
void ZelregdBackend::stop()
{
    if (mServe && mServe->state() != QProcess::NotRunning) {
        mServe->terminate();
        if (!mServe->waitForFinished(5000)) {
            mServe->kill();
            mServe->waitForFinished(5000);
        }
    }
    mServe.reset();
}

bool ZelregdBackend::restart(Endpoint& where, QString& why)
{
    if (!mDir) {
        why = QStringLiteral("the server was never started");
        return false;
    }
    stop();
    // The port was just given up; the new listener takes the same one.
    return serve(mWhere.port, where, why);
}

bool ZelregdBackend::serve(int port, Endpoint& where, QString& why)
{
    mServe = std::make_unique<QProcess>();
    // Only standard output is searched for the port line; standard error is kept apart and read
    // when that search fails.
    mServe->setProcessChannelMode(QProcess::SeparateChannels);
    endWithParent(*mServe);
    mServe->start(mProgram,
        QStringList { QStringLiteral("serve"), QStringLiteral("--db"), databasePath(), QStringLiteral("--port"),
            QString::number(port) }
            + mServeArgs);
    if (!mServe->waitForStarted(kListenTimeoutMs)) {
        why = QStringLiteral("zelregd serve did not start: ") + mServe->errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("zelregd listening on (\\S+):(\\d+)"));
    QByteArray seen;
    // One deadline covers the whole search, so a server that keeps logging other lines cannot
    // extend it.
    QDeadlineTimer deadline(kListenTimeoutMs);
    while (!deadline.hasExpired()) {
        // Lines already buffered are used first, since waitForReadyRead() waits for new data. A
        // line that is still incomplete leads to another wait.
        if (!mServe->canReadLine() && !mServe->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // A server that has ended will print nothing more, so the search stops without waiting
            // for the deadline.
            if (mServe->state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (mServe->canReadLine()) {
            const QByteArray line = mServe->readLine();
            seen += line;
            const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(line));
            if (match.hasMatch()) {
                mWhere.host = match.captured(1);
                mWhere.port = match.captured(2).toInt();
                where = mWhere;
                return mWhere.port != 0;
            }
        }
    }
    // The reason is put together before stop(), which destroys mServe and its unread output with
    // it.
    why = QStringLiteral("zelregd serve did not report its port: ") + QString::fromLocal8Bit(seen)
        + QString::fromLocal8Bit(mServe->readAllStandardError());
    stop();
    return false;
}

// Opens a connection of its own for each call, so it also works while the server is stopped. After
// an error part-way, `rows` holds those read until then.
bool ZelregdBackend::query(const QString& sql, const QStringList& params, QList<QStringList>& rows, QString& why)
{
    rows.clear();
    if (!mDir) {
        why = QStringLiteral("the server was never started");
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(databasePath().toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; it carries the message and
        // still has to be closed. It is null only when memory ran out, and closing null does
        // nothing.
        why = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    // The server writes meanwhile: wait for its commit rather than fail on a busy file.
    sqlite3_busy_timeout(db, 10000);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    // No tail pointer is passed, so only the first statement of `sql` is compiled and run.
    bool ok = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) == SQLITE_OK;
    // SQLite treats an unbound parameter as NULL, so a forgotten one would quietly change the
    // result instead of failing.
    if (ok && sqlite3_bind_parameter_count(stmt) != params.size()) {
        why = QStringLiteral("%1 parameters given for %2").arg(params.size()).arg(sqlite3_bind_parameter_count(stmt));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return false;
    }
    for (int i = 0; ok && i < params.size(); ++i) {
        const QByteArray value = params.at(i).toUtf8();
        // Parameters count from 1. `value` is gone after each round, so SQLITE_TRANSIENT makes
        // SQLite take a copy.
        ok = sqlite3_bind_text(stmt, i + 1, value.constData(), static_cast<int>(value.size()), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    int step = SQLITE_ERROR;
    while (ok && (step = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList row;
        // SQLite converts numbers to text, so 42 reads "42". A NULL column yields a null pointer
        // and so a null QString, which isEmpty() does not tell from empty text.
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))));
        rows.append(row);
    }
    // The loop also ends on an error, such as a file still busy after 10 s; only SQLITE_DONE means
    // that all rows were read.
    ok = ok && step == SQLITE_DONE;
    if (!ok)
        why = QString::fromUtf8(sqlite3_errmsg(db));
    // Comes after the message was copied, since the text belongs to the connection.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return ok;
}

bool ZelregdBackend::admin(const QStringList& args, const QByteArray& input, AdminResult& result, QString& why)
{
    if (!mDir) {
        why = QStringLiteral("the server was never started");
        return false;
    }
    QProcess command;
    command.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(command);
    // The store is added after the caller's words: `user add` runs as `user add --db` with the
    // path of zelreg.db.
    command.start(mProgram, args + QStringList { QStringLiteral("--db"), databasePath() });
    command.write(input);
    // Closes standard input once `input` is written, so a command that reads to the end does not
    // wait for more.
    command.closeWriteChannel();
    // A non-zero exit code is not a failure here: it goes into `result` with true. Only a command
    // that did not start, crashed or ran too long gives false, and `result` is then untouched.
    if (!command.waitForFinished(kAdminTimeoutMs) || command.exitStatus() != QProcess::NormalExit) {
        why = QStringLiteral("zelregd %1 did not finish: %2").arg(args.join(QLatin1Char(' ')), command.errorString());
        command.kill();
        command.waitForFinished(5000);
        return false;
    }
    result.exitCode = command.exitCode();
    result.output = command.readAll();
    return true;
}

} // namespace zeltest
